#pragma once

#include "../plugin/PluginProcessor.h"

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

/** Read access to the engine's private state, for unit tests only (a friend of the processor). */
struct EngineProbe
{
    struct State
    {
        double sampleRate;
        int ringLength, channels, writeIndex;
        bool primed;
        float minDelay, maxDelay, smoothedDelay, delayCoeff;
        float wowDepth, flutterDepth, driftDepth;
        float wowPhase, flutterPhase, drift, driftCoeff;
        float smoothedWarp, smoothedFeedback;   // Warp as a 0-to-1 scale, Feedback as a gain

        auto tie() const
        {
            return std::tie (sampleRate, ringLength, channels, writeIndex, primed, minDelay, maxDelay, smoothedDelay,
                             delayCoeff, wowDepth, flutterDepth, driftDepth, wowPhase, flutterPhase, drift, driftCoeff,
                             smoothedWarp, smoothedFeedback);
        }
    };

    static State read (const ReelsmearAudioProcessor& p)
    {
        return { p.engineSampleRate, p.delayBufferLength, p.delayChannels, p.writeIndex, p.delaySmootherPrimed,
                 p.minDelaySamples, p.maxDelaySamples, p.smoothedDelaySamples, p.delaySmoothingCoeff,
                 p.wowDepthSamples, p.flutterDepthSamples, p.driftDepthSamples,
                 p.wowPhase, p.flutterPhase, p.driftValue, p.driftSmoothingCoeff,
                 p.smoothedWarpAmount, p.smoothedFeedbackGain };
    }

    /** Where the tape loop's read heads fall for one sample: the ring slots of its four taps, the
        fraction between the middle two, and the write head's slot. */
    struct ReadHead
    {
        int taps[4];
        float fraction;
        int writeIndex;
    };

    /** Forms the read heads of the next samples run by run, as processBlock does with the
        parameters as they stand, and hands each to look; the tape and the audio stay untouched,
        everything else moves on as in processBlock. Needs a prepared processor. */
    template <typename Look>
    static void formReadHeads (ReelsmearAudioProcessor& p, juce::int64 numSamples, Look&& look)
    {
        const auto params = p.readParameters();
        const float target = p.targetDelayFor (params.stretchMs);
        p.primeSmoothers (target, params);
        ReelsmearAudioProcessor::RunPlan run;

        for (juce::int64 done = 0; done < numSamples; done += run.length)
        {
            const auto length = juce::jmin ((juce::int64) p.runSamplesLimit, numSamples - done,
                                            (juce::int64) (p.delayBufferLength - p.writeIndex));
            p.planRun (run, (int) length, target, params);

            for (int j = 0; j < run.length; ++j)
                look (ReadHead { { run.taps[0][j], run.taps[1][j], run.taps[2][j], run.taps[3][j] }, run.fractions[j],
                                 run.firstWriteIndex + j });

            p.writeIndex = (p.writeIndex + run.length) % p.delayBufferLength;
        }
    }

    static const juce::AudioBuffer<float>& delayMemory (const ReelsmearAudioProcessor& p)   { return p.delayBuffer; }

    /** Two processors given the same seed draw the same drift noise. */
    static void seed (ReelsmearAudioProcessor& p, juce::int64 seed)                        { p.random.setSeed (seed); }
    static juce::int64 seedOf (const ReelsmearAudioProcessor& p)                           { return p.random.getSeed(); }

    /** Chooses between the loops compiled for any x86-64 and those compiled for AVX2; a new
        processor runs the wider ones where the machine has them. */
    static void useWideVectors (ReelsmearAudioProcessor& p, bool wide)                     { p.wideVectors = wide; }
    static bool usesWideVectors (const ReelsmearAudioProcessor& p)                         { return p.wideVectors; }

    /** Caps the runs of samples that the tape loop forms together; at most its own maximum. */
    static void limitRuns (ReelsmearAudioProcessor& p, int samples)
    {
        p.runSamplesLimit = juce::jlimit (1, ReelsmearAudioProcessor::maxRunSamples, samples);
    }
};

namespace engine_test
{
using Signal = std::vector<std::vector<float>>;   // [channel][sample]

inline std::unique_ptr<ReelsmearAudioProcessor> makeProcessor (const juce::AudioChannelSet& layout = juce::AudioChannelSet::stereo())
{
    auto processor = std::make_unique<ReelsmearAudioProcessor>();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    processor->setBusesLayout (buses);
    return processor;
}

/** A processor prepared at the given rate, ready to run. */
inline std::unique_ptr<ReelsmearAudioProcessor> prepared (double sampleRate,
                                                          const juce::AudioChannelSet& layout = juce::AudioChannelSet::stereo())
{
    auto processor = makeProcessor (layout);
    processor->prepareToPlay (sampleRate, 512);
    return processor;
}

/** Sets a parameter from a value in its own units, through the parameter as automation does. */
inline void setParameter (ReelsmearAudioProcessor& processor, const char* id, float realValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}

/** Puts any value, finite or not, straight into the value the engine reads. */
inline void storeRaw (ReelsmearAudioProcessor& processor, const char* id, float value)
{
    processor.apvts.getRawParameterValue (id)->store (value);
}

inline void setTape (ReelsmearAudioProcessor& processor, float warp, float stretch, float feedback)
{
    setParameter (processor, ParamIDs::warp, warp);
    setParameter (processor, ParamIDs::stretch, stretch);
    setParameter (processor, ParamIDs::feedback, feedback);
}

/** Runs the signal through the processor in blocks whose sizes cycle through blockSizes. */
inline Signal process (ReelsmearAudioProcessor& processor, const Signal& input, const std::vector<int>& blockSizes)
{
    const int channels = (int) input.size();
    const int length = channels > 0 ? (int) input[0].size() : 0;
    Signal output (input.size(), std::vector<float> ((size_t) length));
    juce::MidiBuffer midi;

    for (int start = 0, block = 0; start < length; ++block)
    {
        const int size = juce::jmin (blockSizes[(size_t) block % blockSizes.size()], length - start);
        juce::AudioBuffer<float> buffer (channels, size);

        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + start, size);

        processor.processBlock (buffer, midi);

        for (int c = 0; c < channels; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + size, output[(size_t) c].begin() + start);

        start += size;
    }

    return output;
}

/** A signal that is silent except for one sample, the same on every channel. */
inline Signal impulse (int channels, int length, int position, float value)
{
    Signal signal ((size_t) channels, std::vector<float> ((size_t) length, 0.0f));

    for (auto& channel : signal)
        channel[(size_t) position] = value;

    return signal;
}

/** Deterministic uniform noise in [-amplitude, amplitude). */
inline Signal noise (int channels, int length, float amplitude, juce::int64 seed)
{
    juce::Random rng (seed);
    Signal signal ((size_t) channels, std::vector<float> ((size_t) length));

    for (auto& channel : signal)
        for (auto& sample : channel)
            sample = (rng.nextFloat() * 2.0f - 1.0f) * amplitude;

    return signal;
}

/** Index of the first sample whose bits differ, or -1; bit equality also tells -0 from 0. */
inline int firstBitMismatch (const std::vector<float>& actual, const std::vector<float>& expected)
{
    if (actual.size() != expected.size())
        return 0;

    for (size_t i = 0; i < actual.size(); ++i)
        if (std::memcmp (&actual[i], &expected[i], sizeof (float)) != 0)
            return (int) i;

    return -1;
}
} // namespace engine_test
