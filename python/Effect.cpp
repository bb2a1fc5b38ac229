#include "Effect.h"
#include "MessageThread.h"
#include "setup/DriftSeed.h"
#include "setup/Failure.h"
#include "setup/PluginSetup.h"
#include "setup/Rewind.h"

#include <optional>

namespace reelsmear::python
{
namespace
{
    // The rate an instance is created at; every render prepares it again at the input's own.
    constexpr double loadingSampleRate = 48000.0;
}

Effect::InUse::InUse (Effect& effect) : owner (effect)
{
    if (owner.busy.exchange (true))
        throw std::runtime_error ("this reelsmear.Effect is in use by another thread; give each thread an Effect of its own");
}

Effect::InUse::~InUse()
{
    owner.busy = false;
}

Effect::Effect (setup::PluginSettings s) : settings (std::move (s)), madeIn (thisProcess())
{
    // Held here until its settings are in: an instance refused on the way is destroyed on the
    // message thread too, as JUCE's VST3 hosting destroys it through that thread.
    callOnMessageThread ([this]
    {
        auto loaded = setup::loadPlugin (settings, loadingSampleRate);
        setup::applySettings (*loaded, settings);
        settledState = setup::settledStateOf (*loaded);
        plugin = std::move (loaded);
    });
}

Effect::~Effect()
{
    // After a fork, or once the interpreter is exiting, the threads the instance was made with
    // are gone: it is left as it is, as the process's memory, rather than torn down half-way.
    if (! madeInThisProcess (madeIn) || messageThreadStopped())
    {
        (void) plugin.release();
        return;
    }

    try
    {
        callOnMessageThread ([this] { plugin.reset(); });
    }
    catch (...)
    {
        (void) plugin.release();
    }
}

void Effect::checkProcess() const
{
    if (! madeInThisProcess (madeIn))
        throw std::runtime_error ("this reelsmear.Effect was made in another process (before a fork); "
                                  "make a new one in this process");
}

float Effect::parameter (const setup::ParameterOption& option)
{
    const InUse use (*this);
    checkProcess();
    float value = 0.0f;
    callOnMessageThread ([&] { value = setup::realValueOf (setup::parameterFor (*plugin, option)); });
    return value;
}

void Effect::setParameter (const setup::ParameterOption& option, double value)
{
    const InUse use (*this);
    checkProcess();
    const auto text = juce::String (value);

    if (! std::isfinite (value))
        refuse (juce::String (option.option) + " expects a number, not '" + text + "'");

    auto changed = settings;
    const auto given = std::find_if (changed.parameters.begin(), changed.parameters.end(),
                                     [&option] (const auto& p) { return p.option == &option; });

    if (given != changed.parameters.end())
        *given = { &option, text, (float) value };
    else
        changed.parameters.push_back ({ &option, text, (float) value });

    // Applied over the preset and the other parameters as a fresh instance would take them.
    callOnMessageThread ([&]
    {
        setup::applySettings (*plugin, changed);
        settledState = setup::settledStateOf (*plugin);
    });

    settings = std::move (changed);
}

void Effect::setSeed (juce::int64 seed)
{
    const InUse use (*this);
    settings.seed = setup::parseSeed (juce::String (seed));
    settings.seedGiven = true;
}

juce::String Effect::describe()
{
    const InUse use (*this);
    checkProcess();
    juce::String text;
    callOnMessageThread ([&] { text = setup::describeSettings (*plugin); });
    return text;
}

void Effect::process (const PlanarAudio& input, const TailChoice& tailChoice, const setup::Automation* automation,
                      std::vector<std::vector<float>>& output)
{
    const InUse use (*this);
    checkProcess();

    std::optional<setup::TailEnd> tail;
    std::unique_ptr<setup::AutomationPlayer> player;
    const auto numChannels = (int) input.channels.size();

    callOnMessageThread ([&]
    {
        setup::rewind (*plugin, settledState, settings, numChannels, input.sampleRate, settings.blockSize);
        tail = tailChoice.endFor (*plugin, automation, input.sampleRate);

        if (automation != nullptr)
            player = std::make_unique<setup::AutomationPlayer> (*automation, *plugin, input.sampleRate,
                                                                input.frames + tail->maxSamples());
    });

    renderBlocks (*plugin, input, settings.blockSize, *tail, player.get(), output);
}
}
