#include "Effect.h"
#include "MessageThread.h"
#include "setup/DriftSeed.h"
#include "setup/Failure.h"

namespace reelsmear::python
{
namespace
{
    // The rate an instance is created at; every render prepares it again at the input's own.
    constexpr double loadingSampleRate = 48000.0;

    /** The caller's rows, read as the renderer asks for them. */
    class PlanarInput : public setup::RenderInput
    {
    public:
        explicit PlanarInput (const PlanarAudio& a) : audio (a) {}

        juce::int64 length() const override   { return audio.frames; }

        int read (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples) override
        {
            const auto frames = (int) juce::jlimit<juce::int64> (0, numSamples, audio.frames - position);

            for (int c = 0; frames > 0 && c < block.getNumChannels(); ++c)
                std::copy_n (audio.channels[(size_t) c] + position, frames, block.getWritePointer (c));

            return frames;
        }

    private:
        const PlanarAudio& audio;
    };

    /** Rows that grow with what the renderer writes; their memory is reused from call to call. */
    class PlanarOutput : public setup::RenderOutput
    {
    public:
        PlanarOutput (std::vector<std::vector<float>>& rows, int numChannels, size_t expectedFrames) : output (rows)
        {
            output.resize ((size_t) numChannels);

            for (auto& channel : output)
            {
                channel.clear();
                channel.reserve (expectedFrames);
            }
        }

        void write (const juce::AudioBuffer<float>& block) override
        {
            for (int c = 0; c < block.getNumChannels(); ++c)
                output[(size_t) c].insert (output[(size_t) c].end(), block.getReadPointer (c),
                                           block.getReadPointer (c) + block.getNumSamples());
        }

    private:
        std::vector<std::vector<float>>& output;
    };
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

Effect::Effect (setup::PluginSettings settings) : madeIn (thisProcess())
{
    // An instance refused on the way is destroyed on the message thread too, as JUCE's VST3
    // hosting destroys it through that thread.
    callOnMessageThread ([&] { renderer = std::make_unique<setup::InstanceRenderer> (settings, loadingSampleRate); });
}

Effect::~Effect()
{
    // After a fork, or once the interpreter is exiting, the threads the instance was made with
    // are gone: it is left as it is, as the process's memory, rather than torn down half-way.
    if (! madeInThisProcess (madeIn) || messageThreadStopped())
    {
        (void) renderer.release();
        return;
    }

    try
    {
        callOnMessageThread ([this] { renderer.reset(); });
    }
    catch (...)
    {
        (void) renderer.release();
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
    return renderer->parameter (option);
}

void Effect::setParameter (const setup::ParameterOption& option, double value)
{
    const InUse use (*this);
    checkProcess();
    callOnMessageThread ([&] { renderer->setParameter (option, value); });
}

void Effect::setSeed (juce::int64 seed)
{
    const InUse use (*this);
    checkProcess();
    callOnMessageThread ([&] { renderer->setSeed (seed, true); });
}

juce::String Effect::describe()
{
    const InUse use (*this);
    return renderer->describe();
}

void Effect::process (const PlanarAudio& input, const setup::TailRule& tail, const setup::Automation* automation,
                      std::vector<std::vector<float>>& output)
{
    const InUse use (*this);
    checkProcess();
    const auto numChannels = (int) input.channels.size();

    callOnMessageThread ([&]
    {
        renderer->start (numChannels, input.sampleRate, input.frames, tail, automation);
    });

    // A fixed tail's length is known; an automatic one's only once it ends.
    const auto& end = renderer->tail();
    PlanarInput from (input);
    PlanarOutput into (output, numChannels, (size_t) (input.frames + (end.isAutomaticTail() ? 0 : end.maxSamples())));
    renderer->render (from, into);
}
}
