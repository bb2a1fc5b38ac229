#include "InstanceRenderer.h"
#include "setup/DriftSeed.h"
#include "setup/Failure.h"
#include "setup/Rewind.h"

#include <algorithm>
#include <cmath>

namespace reelsmear::setup
{
namespace
{
    /** Sets the instance's play head for a render and takes it back afterwards. */
    struct ScopedPlayHead
    {
        ScopedPlayHead (juce::AudioPluginInstance& p, juce::AudioPlayHead& head) : plugin (p)   { plugin.setPlayHead (&head); }
        ~ScopedPlayHead()                                                                      { plugin.setPlayHead (nullptr); }

        juce::AudioPluginInstance& plugin;
    };

    size_t indexOf (const ParameterOption& option)
    {
        return (size_t) (&option - parameterOptions);
    }

    /** The settings with one parameter given (again), as a command line would give it. */
    PluginSettings withParameter (PluginSettings settings, const ParameterOption& option, double value)
    {
        const auto text = juce::String (value);
        const auto given = std::find_if (settings.parameters.begin(), settings.parameters.end(),
                                         [&option] (const auto& p) { return p.option == &option; });

        if (given != settings.parameters.end())
            *given = { &option, text, (float) value };
        else
            settings.parameters.push_back ({ &option, text, (float) value });

        return settings;
    }

    /** An LV2 bundle declares two inputs and two outputs only: mono plays as the same signal on
        both, of which one is kept. */
    bool playsMonoAsStereo (juce::AudioPluginInstance& plugin, int numChannels)
    {
        return numChannels == 1 && plugin.getPluginDescription().pluginFormatName == "LV2";
    }
}

InstanceRenderer::InstanceRenderer (const PluginSettings& s, double sampleRate, const BundleFound& found)
    : settings (s), announce (found)
{
    load (settings, sampleRate);
}

InstanceRenderer::~InstanceRenderer() = default;

void InstanceRenderer::load (const PluginSettings& withSettings, double sampleRate)
{
    // Held here until its settings are in: one refused on the way leaves the current instance.
    auto loaded = loadPlugin (withSettings, sampleRate, announce);
    applySettings (*loaded, withSettings);

    std::vector<float> values;

    for (const auto& option : parameterOptions)
        values.push_back (realValueOf (parameterFor (*loaded, option)));

    settledState = settledStateOf (*loaded);
    settledValues = std::move (values);
    settledDescription = describeSettings (*loaded);
    plugin = std::move (loaded);
    use = Use::fresh;
}

float InstanceRenderer::parameter (const ParameterOption& option) const
{
    return settledValues[indexOf (option)];
}

void InstanceRenderer::setParameter (const ParameterOption& option, double value)
{
    if (! std::isfinite (value))
        refuse (juce::String (option.option) + " expects a number, not '" + juce::String (value) + "'");

    // A fresh instance with the new settings, not the current one changed: a VST3 plug-in that
    // has played takes no parameter from its controller into its state until it plays again,
    // so its state would hold the old value.
    auto changed = withParameter (settings, option, value);
    load (changed, plugin->getSampleRate() > 0.0 ? plugin->getSampleRate() : 48000.0);
    settings = std::move (changed);
}

void InstanceRenderer::setSeed (juce::int64 seed, bool given)
{
    auto changed = settings;
    changed.seed = seed;
    changed.seedGiven = given;
    checkSeedCanBeSet (*plugin, changed);
    settings = std::move (changed);
}

bool InstanceRenderer::canRewind() const
{
    return use == Use::finished && plugin->getPluginDescription().pluginFormatName == "VST3";
}

void InstanceRenderer::start (int numChannels, double sampleRate, juce::int64 inputLength, const TailRule& tailRule,
                              const Automation* automation)
{
    if (use != Use::fresh && ! canRewind())
        load (settings, sampleRate);

    const auto hostChannels = playsMonoAsStereo (*plugin, numChannels) ? 2 : numChannels;

    if (use == Use::fresh)
    {
        prepare (*plugin, hostChannels, sampleRate, settings.blockSize);
        // Prepared and before its first block, the instance runs no audio: the seed cannot race it.
        applySeed (*plugin, settings);
    }
    else
    {
        rewind (*plugin, settledState, settings, hostChannels, sampleRate, settings.blockSize);
    }

    tailEnd = tailRule.endFor (*plugin, automation, sampleRate);
    player.reset();

    if (automation != nullptr)
        player = std::make_unique<AutomationPlayer> (*automation, *plugin, sampleRate, inputLength + tailEnd->maxSamples());

    storage.setSize (hostChannels, settings.blockSize);
    transport.sampleRate = sampleRate;
    monoAsStereo = hostChannels != numChannels;
}

void InstanceRenderer::render (RenderInput& input, RenderOutput& output)
{
    const auto numChannels = monoAsStereo ? 1 : storage.getNumChannels();
    const auto blockSize = storage.getNumSamples();
    auto& end = *tailEnd;
    const ScopedPlayHead playHead (*plugin, transport);

    // Until it reaches the end, the instance counts as stopped part way.
    use = Use::stopped;

    // Not held in constants: a stream's length is known only once its reader meets the end.
    for (juce::int64 position = 0; position < input.length() + end.maxSamples();)
    {
        if (player != nullptr)
            player->applyChangesAt (position);

        auto numSamples = (int) std::min<juce::int64> (blockSize, input.length() + end.maxSamples() - position);

        // A change lands at its exact sample: the block ends just before it.
        if (player != nullptr)
            numSamples = player->samplesBeforeNextChange (position, numSamples);

        storage.clear (0, numSamples);
        juce::AudioBuffer<float> inputChannels (storage.getArrayOfWritePointers(), numChannels, numSamples);
        const auto inputInBlock = input.read (inputChannels, position, numSamples);

        // Where a stream ended inside this block, the block ends where the tail now does.
        numSamples = (int) std::min<juce::int64> (numSamples, input.length() + end.maxSamples() - position);

        if (monoAsStereo)
            juce::FloatVectorOperations::copy (storage.getWritePointer (1), storage.getReadPointer (0), numSamples);

        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), storage.getNumChannels(), numSamples);
        output.blockIn (juce::AudioBuffer<float> (storage.getArrayOfWritePointers(), numChannels, numSamples));

        transport.position = position;
        plugin->processBlock (block, midi);

        const auto kept = inputInBlock < numSamples ? inputInBlock + end.samplesToKeep (block, inputInBlock) : numSamples;
        output.write (juce::AudioBuffer<float> (storage.getArrayOfWritePointers(), numChannels, kept));
        position += numSamples;
        output.advanced (position);

        if (kept < numSamples)
            break;
    }

    use = Use::finished;
}

juce::StringArray InstanceRenderer::automationWarnings() const
{
    return player != nullptr ? player->warnings() : juce::StringArray();
}

void InstanceRenderer::release()
{
    plugin->releaseResources();
}

juce::Optional<juce::AudioPlayHead::PositionInfo> InstanceRenderer::Transport::getPosition() const
{
    PositionInfo info;
    info.setIsPlaying (true);
    info.setTimeInSamples (position);
    info.setTimeInSeconds ((double) position / sampleRate);
    return info;
}
}
