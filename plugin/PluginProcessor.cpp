#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "StateTextCheck.h"
#include "EngineMath.h"
#include "ScopedGradualUnderflow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined (__x86_64__) || defined (__i386__)
 #define REELSMEAR_WIDE_VECTORS __attribute__ ((target ("avx2")))
#else
 #define REELSMEAR_WIDE_VECTORS
#endif

namespace
{
    /** Whether this machine runs the loops compiled for AVX2. */
    bool machineHasWideVectors()
    {
       #if defined (__x86_64__) || defined (__i386__)
        return __builtin_cpu_supports ("avx2");
       #else
        return false;
       #endif
    }

    // Delay memory: a little over the longest delay, never shorter than the interpolator needs.
    constexpr double ringSeconds = 2.05;
    constexpr int minRingSamples = 12;
    constexpr int ringGuardSamples = 4;

    // Read-head modulation at full Warp, and the smoothers' time constants. Warp and Feedback
    // glide too, quickly enough to follow a knob and slowly enough that the read head never
    // jumps and the loop gain never steps at a block boundary.
    constexpr double wowDepthSeconds = 0.006;
    constexpr double flutterDepthSeconds = 0.0016;
    constexpr double driftDepthSeconds = 0.003;
    constexpr double delaySmoothingSeconds = 0.06;
    constexpr double driftSmoothingSeconds = 0.12;
    constexpr double warpSmoothingSeconds = 0.05;
    constexpr double feedbackSmoothingSeconds = 0.03;
    constexpr double wowRateHz = 0.7;
    constexpr double flutterRateHz = 6.3;

    constexpr float percentToAmount = 0.01f;   // a multiplication, which rounds differently from / 100
    constexpr double msToSeconds = 0.001;
    constexpr float twoPi = 6.2831855f;
    constexpr float oneCycle = 1.0f;
    constexpr float noiseOffset = -1.0f;       // moves a draw of 2 * [0, 1) to [-1, 1)

    // The interpolator reads one slot before its base and two after it. Two samples behind the
    // write head, its newest tap is at most the slot being written; three samples short of the
    // ring's length, its oldest tap is still inside the ring.
    constexpr float minReadDelaySamples = 2.0f;
    constexpr int maxReadDelayMarginSamples = 3;

    // How far past the exact read position a run's newest tap can lie: two slots past the base,
    // and the float position's rounding can lift the base by one.
    constexpr int interpolatorReachSamples = 3;

    // Output ceiling: unchanged up to the threshold, then a tanh knee that ends at 0.99.
    constexpr float ceilingThreshold = 0.891251f;
    constexpr float ceilingKnee = 0.09874898f;
    constexpr int ceilingStretchSamples = 16;   // samples the ceiling checks together

    constexpr double tailLengthSeconds = 2.0;

    float samplesFor (double seconds, double sampleRate)
    {
        return static_cast<float> (seconds * sampleRate);
    }

    /** Per-sample factor of a one-pole smoother with the given time constant. */
    float smoothingCoeffFor (double timeConstantSeconds, double sampleRate)
    {
        const auto timeConstantSamples = samplesFor (timeConstantSeconds, sampleRate);
        return 1.0f - std::exp (-1.0f / timeConstantSamples);
    }

    /** One step of a one-pole smoother. In this form a state that has reached its target stays
        exactly there, so a setting that does not move gives the same bits as no smoother. */
    forcedinline float glide (float state, float target, float coeff)
    {
        return (target - state) * coeff + state;
    }

    /** The float next to a non-zero finite value, one step towards another value. The same as
        std::nextafter there, but inline: a call in the smoothers' loop would cost registers on
        every sample, not only where it is taken. */
    forcedinline float oneFloatStepTowards (float from, float to)
    {
        const bool growing = (to > from) == (from > 0.0f);
        return EngineMath::detail::floatOf (EngineMath::detail::bitsOf (from) + (growing ? 1u : ~0u));
    }

    // Within a float step of 1.0 (full Warp, Feedback 100 %) of its setting a glide lands on it.
    constexpr float glideArrivalDistance = std::numeric_limits<float>::epsilon();

    /** One step of the Warp and Feedback glides. A one-pole step in single precision stops short
        where the step rounds to nothing, which at high rates is thousandths of the setting (a
        loop set to sustain would slowly die): where it would, this one moves on by one float
        step, and within the arrival distance of the setting it lands on the setting. Both happen
        only at the very end of a glide, and a state at its setting stays there, so a setting
        that does not move gives the bits of no glide at all. (A state of 0 never stalls: a step
        from it is the setting times the factor, far above the smallest float wherever the
        setting is more than the arrival distance away.) */
    forcedinline float glideToSetting (float state, float setting, float coeff)
    {
        const float next = glide (state, setting, coeff);

        if (std::abs (setting - next) <= glideArrivalDistance)
            return setting;

        return next != state ? next : oneFloatStepTowards (state, setting);
    }

    /** Whether a run of plain one-pole steps from a state is also the run of glideToSetting steps:
        so it is when no step stalls and none ends within the arrival distance of the setting,
        which holds everywhere but at the very end of a glide. A step that stalls leaves the
        state as it was, so every step after it stalls too: the last step tells for the run. */
    forcedinline bool plainStepsAreTheGlide (float state, float setting, const float* steps, int length)
    {
        const float beforeLast = length > 1 ? steps[length - 2] : state;
        int leavesThePlainStep = steps[length - 1] == beforeLast ? 1 : 0;

        for (int j = 0; j < length; ++j)
            leavesThePlainStep |= std::abs (setting - steps[j]) <= glideArrivalDistance ? 1 : 0;

        return leavesThePlainStep == 0;
    }

    float finiteOr (float value, float fallback)
    {
        return std::isfinite (value) ? value : fallback;
    }

    // Quieter than this (about -385 dBFS) the tape records silence: an echo tail then ends in
    // zeros instead of decaying through the denormal floats, which cost x86 processors many
    // cycles each now that the engine runs with gradual underflow.
    constexpr float recordFloor = 0x1p-64f;

    /** What the write head records: the value itself when finite and not below the floor, else 0.
        An inf or NaN would circulate in the ring until the next prepare. A select, so that loops
        calling it vectorise. */
    forcedinline float recordable (float value)
    {
        const float magnitude = std::abs (value);
        return magnitude <= std::numeric_limits<float>::max() && magnitude >= recordFloor ? value : 0.0f;
    }

    forcedinline float advancePhase (float phase, float increment)
    {
        phase += increment;
        return phase >= oneCycle ? phase - oneCycle : phase;
    }

    /** Folds an index of up to one ring's length outside the ring back into it. Masks rather
        than selects, so that the loop forming four taps per sample still vectorises. */
    forcedinline int foldIntoRing (int index, int ringLength)
    {
        index -= ringLength & -static_cast<int> (index >= ringLength);
        return index + (ringLength & -static_cast<int> (index < 0));
    }

    /** juce::Random::nextFloat, step for step, on a seed held in a register: the same draws in
        the same order, without a call per sample. The generator's seed is read before a run and
        handed back after it. */
    forcedinline float nextUniformDraw (juce::uint64& seed)
    {
        constexpr juce::uint64 multiplier = 0x5deece66dULL;
        constexpr juce::uint64 increment = 11;
        constexpr juce::uint64 seedMask = 0xffffffffffffULL;
        constexpr float justBelowOne = 1.0f - std::numeric_limits<float>::epsilon();

        seed = (seed * multiplier + increment) & seedMask;
        const auto draw = static_cast<float> (static_cast<juce::uint32> (seed >> 16))
                          / (static_cast<float> (std::numeric_limits<juce::uint32>::max()) + 1.0f);
        return draw == 1.0f ? justBelowOne : draw;
    }

    /** Four-point, third-order Hermite (Catmull-Rom) interpolation between y0 and y1. */
    forcedinline float catmullRom (float yMinus1, float y0, float y1, float y2, float t)
    {
        const float a1 = (y1 - yMinus1) * 0.5f;
        const float a2 = (((y0 * -2.5f) + yMinus1) + (y1 + y1)) + (y2 * -0.5f);
        const float a3 = (y2 - yMinus1) * 0.5f + (y0 - y1) * 1.5f;
        return ((a3 * t + a2) * t + a1) * t + y0;
    }

    /** Unchanged up to the threshold, a tanh knee above it. Both branches are formed and one is
        selected, so that the ceiling's loop vectorises; a NaN fails the threshold test and takes
        the knee, where it stays NaN. */
    forcedinline float softCeiling (float x)
    {
        const float magnitude = std::abs (x);
        const float knee = EngineMath::tanh ((magnitude - ceilingThreshold) / ceilingKnee) * ceilingKnee
                           + ceilingThreshold;
        const float signedKnee = x < 0.0f ? -knee : knee;
        return magnitude <= ceilingThreshold ? x : signedKnee;
    }
}

ReelsmearAudioProcessor::ReelsmearAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier ("PARAMS"), createParameterLayout())
{
    warpParam = apvts.getRawParameterValue (ParamIDs::warp);
    wideVectors = machineHasWideVectors();
    stretchParam = apvts.getRawParameterValue (ParamIDs::stretch);
    feedbackParam = apvts.getRawParameterValue (ParamIDs::feedback);
}

ReelsmearAudioProcessor::~ReelsmearAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout ReelsmearAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Stretch is skewed so that most of the knob's travel goes to short delay times.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::warp, 1 }, "Warp",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f),
                                                             ParamDefaults::warpPercent));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::stretch, 1 }, "Stretch",
                                                             juce::NormalisableRange<float> (10.0f, 2000.0f, 1.0f, 0.35f),
                                                             ParamDefaults::stretchMs));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::feedback, 1 }, "Feedback",
                                                             juce::NormalisableRange<float> (0.0f, 120.0f, 0.1f, 1.0f),
                                                             ParamDefaults::feedbackPercent));
    return layout;
}

//==============================================================================
const juce::String ReelsmearAudioProcessor::getName() const   { return "REELSMEAR"; }

bool ReelsmearAudioProcessor::acceptsMidi() const             { return false; }
bool ReelsmearAudioProcessor::producesMidi() const            { return false; }
bool ReelsmearAudioProcessor::isMidiEffect() const            { return false; }

bool ReelsmearAudioProcessor::hasEditor() const               { return true; }

juce::AudioProcessorEditor* ReelsmearAudioProcessor::createEditor()
{
    return new ReelsmearAudioProcessorEditor (*this);
}

int ReelsmearAudioProcessor::getNumPrograms()                                  { return 1; }
int ReelsmearAudioProcessor::getCurrentProgram()                               { return 0; }
void ReelsmearAudioProcessor::setCurrentProgram (int)                          {}
const juce::String ReelsmearAudioProcessor::getProgramName (int)               { return {}; }
void ReelsmearAudioProcessor::changeProgramName (int, const juce::String&)     {}

bool ReelsmearAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOutput = layouts.getMainOutputChannelSet();

    if (mainOutput != juce::AudioChannelSet::mono() && mainOutput != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == mainOutput;
}

//==============================================================================
void ReelsmearAudioProcessor::prepareToPlay (double sampleRate, int)
{
    const int channels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());

    // Written so that a NaN rate, which fails every comparison, also falls back.
    engineSampleRate = sampleRate > 0.0 ? sampleRate : fallbackSampleRate;
    delayBufferLength = juce::jmax (static_cast<int> (std::ceil (ringSeconds * engineSampleRate)), minRingSamples)
                        + ringGuardSamples;
    delayChannels = juce::jmax (channels, 1);

    // Reallocates only when the shape changes; re-preparing at the same rate reuses the memory.
    delayBuffer.setSize (delayChannels, delayBufferLength);

    wowDepthSamples = samplesFor (wowDepthSeconds, engineSampleRate);
    flutterDepthSamples = samplesFor (flutterDepthSeconds, engineSampleRate);
    driftDepthSamples = samplesFor (driftDepthSeconds, engineSampleRate);
    minDelaySamples = samplesFor (minDelaySeconds, engineSampleRate);
    maxDelaySamples = samplesFor (maxDelaySeconds, engineSampleRate);
    delaySmoothingCoeff = smoothingCoeffFor (delaySmoothingSeconds, engineSampleRate);
    driftSmoothingCoeff = smoothingCoeffFor (driftSmoothingSeconds, engineSampleRate);
    warpSmoothingCoeff = smoothingCoeffFor (warpSmoothingSeconds, engineSampleRate);
    feedbackSmoothingCoeff = smoothingCoeffFor (feedbackSmoothingSeconds, engineSampleRate);

    delayBuffer.clear();

    // The random sequence deliberately continues: only the tape and the heads start over.
    writeIndex = 0;
    smoothedDelaySamples = minDelaySamples;
    delaySmootherPrimed = false;
    wowPhase = 0.0f;
    flutterPhase = 0.0f;
    driftValue = 0.0f;
}

void ReelsmearAudioProcessor::releaseResources() {}

double ReelsmearAudioProcessor::getTailLengthSeconds() const   { return tailLengthSeconds; }

void ReelsmearAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The same bits on every processor: plain IEEE arithmetic instead of the host's flush-to-zero
    // mode, whose decisions at the smallest normal float differ between x86 and arm64.
    const ScopedGradualUnderflow gradualUnderflow;

    clearOutputsWithoutInput (buffer);
    runTapeLoop (buffer, readParameters());
    applyCeiling (buffer);
}

void ReelsmearAudioProcessor::clearOutputsWithoutInput (juce::AudioBuffer<float>& buffer) const
{
    const int lastChannel = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (int channel = getTotalNumInputChannels(); channel < lastChannel; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

ReelsmearAudioProcessor::BlockParameters ReelsmearAudioProcessor::readParameters() const
{
    // A host may automate with any value; a non-finite one would make the read position NaN,
    // so that parameter falls back to its default for this block.
    BlockParameters params;
    params.warpAmount = finiteOr (warpParam->load(), ParamDefaults::warpPercent) * percentToAmount;
    params.stretchMs = finiteOr (stretchParam->load(), ParamDefaults::stretchMs);
    params.feedbackGain = finiteOr (feedbackParam->load(), ParamDefaults::feedbackPercent) * percentToAmount;
    return params;
}

void ReelsmearAudioProcessor::runTapeLoop (juce::AudioBuffer<float>& buffer, BlockParameters params)
{
    // Only the channels that the delay memory really has: before the first prepareToPlay it has
    // none, and the audio goes straight on to the ceiling.
    const int processChannels = juce::jmin (buffer.getNumChannels(), delayBuffer.getNumChannels());

    if (processChannels <= 0)
        return;

    const float targetDelaySamples = targetDelayFor (params.stretchMs);
    primeSmoothers (targetDelaySamples, params);

    const int numSamples = buffer.getNumSamples();
    auto* const* audio = buffer.getArrayOfWritePointers();
    auto* const* tape = delayBuffer.getArrayOfWritePointers();

    for (int start = 0, length = 0; start < numSamples; start += length)
    {
        // A run never wraps round the ring, so that its writes are one stretch of slots.
        length = juce::jmin (runSamplesLimit, numSamples - start, delayBufferLength - writeIndex);

        RunPlan run;
        planRun (run, length, targetDelaySamples, params);

        // When every read of the run lies behind every slot that the run writes, no read can see
        // what the same run wrote, so the whole run can be read before any of it is written.
        // (At the longest delays the oldest taps land on slots that the run writes later; they
        // are read before they are written either way.) Otherwise the samples go one at a time,
        // each able to read what the one before wrote. Both give the same bits.
        if (! run.readsNearWriteHead)
        {
            for (int channel = 0; channel < processChannels; ++channel)
                recordRunAtOnce (run, tape[channel], audio[channel] + start);
        }
        else
        {
            recordRunSampleBySample (run, tape, audio, start, processChannels);
        }

        writeIndex = writeIndex + length == delayBufferLength ? 0 : writeIndex + length;
    }
}

float ReelsmearAudioProcessor::targetDelayFor (float stretchMs) const
{
    const auto target = static_cast<float> (stretchMs * msToSeconds * engineSampleRate);

    if (target < minDelaySamples)
        return minDelaySamples;

    if (maxDelaySamples < target)
        return maxDelaySamples;

    return target;
}

void ReelsmearAudioProcessor::primeSmoothers (float targetDelaySamples, BlockParameters params)
{
    // The first block after prepareToPlay starts at its settings instead of gliding to them.
    if (delaySmootherPrimed)
        return;

    smoothedDelaySamples = targetDelaySamples;
    smoothedWarpAmount = params.warpAmount;
    smoothedFeedbackGain = params.feedbackGain;
    delaySmootherPrimed = true;
}

namespace
{
    /** What the read heads of a run are formed from, per sample and per run. */
    struct Modulation
    {
        const float* wowPhases;
        const float* flutterPhases;
        const float* drifts;
        const float* warps;
        const float* smoothedDelays;
        float wowDepth, flutterDepth, driftDepth;
        int ringLength;
    };

    /** The modulated delay of every sample of the run and the four taps where it reads.
        Returns whether any read comes within the run's length plus the interpolator's reach of
        the write head. */
    template <typename Plan>
    forcedinline bool formReadHeads (const Modulation& m, Plan& run)
    {
        const auto longestDelay = static_cast<float> (m.ringLength - maxReadDelayMarginSamples);
        const auto safeDelay = static_cast<float> (run.length + interpolatorReachSamples);
        int readsNearWriteHead = 0;

        for (int j = 0; j < run.length; ++j)
        {
            const float wow = EngineMath::sin (m.wowPhases[j] * twoPi);
            const float flutter = EngineMath::sin (m.flutterPhases[j] * twoPi);
            const float modulation = ((flutter * m.flutterDepth + wow * m.wowDepth) + m.drifts[j] * m.driftDepth) * m.warps[j];
            const float modulated = modulation + m.smoothedDelays[j];
            // Written so that a NaN, which fails every comparison, takes the shortest delay: no
            // read position made from it ever reaches a ring index.
            const float delay = modulated >= minReadDelaySamples ? std::min (modulated, longestDelay) : minReadDelaySamples;
            readsNearWriteHead |= delay < safeDelay ? 1 : 0;

            // The delay is at most the ring's length, so one turn round the ring brings the
            // position back into it. One that rounds up to exactly the ring length reads slot 0 on.
            const float position = static_cast<float> (run.firstWriteIndex + j) - delay;
            const float wrapped = position < 0.0f ? position + static_cast<float> (m.ringLength) : position;
            const int base = static_cast<int> (wrapped);
            run.fractions[j] = wrapped - static_cast<float> (base);
            run.taps[0][j] = foldIntoRing (base - 1, m.ringLength);
            run.taps[1][j] = foldIntoRing (base, m.ringLength);
            run.taps[2][j] = foldIntoRing (base + 1, m.ringLength);
            run.taps[3][j] = foldIntoRing (base + 2, m.ringLength);
        }

        return readsNearWriteHead != 0;
    }

    /** The write head records the dry input plus the saturated echo, and the output is dry plus
        wet. */
    forcedinline void recordAndMix (float& slot, float& sample, float wet, float feedbackGain)
    {
        const float dry = sample;
        slot = recordable (EngineMath::tanh (feedbackGain * wet) + dry);
        sample = wet + dry;
    }

    /** Interpolates a run from its gathered taps, saturates it into the ring and mixes it into
        the output. Neither pointer aliases the other, the plan or the taps. */
    template <typename Plan, typename Taps>
    forcedinline void recordGathered (const Plan& run, const Taps& taps, float* __restrict slots, float* __restrict out)
    {
        for (int j = 0; j < run.length; ++j)
        {
            const float wet = catmullRom (taps[0][j], taps[1][j], taps[2][j], taps[3][j], run.fractions[j]);
            recordAndMix (slots[j], out[j], wet, run.feedbackGains[j]);
        }
    }

    /** The ceiling over a stretch of samples: left as it is when nothing exceeds the threshold,
        which is what the knee would give it, otherwise bent whole, in a vectorised loop. */
    forcedinline void ceilStretch (float* samples, int count)
    {
        int reachesKnee = 0;

        for (int i = 0; i < count; ++i)
            reachesKnee |= std::abs (samples[i]) <= ceilingThreshold ? 0 : 1;

        if (reachesKnee != 0)
            for (int i = 0; i < count; ++i)
                samples[i] = softCeiling (samples[i]);
    }

    // The vectorised loops, compiled twice: for any x86-64 processor, and for those with AVX2,
    // whose vectors hold twice as many floats. Without fused multiply-add the two give the same
    // bits; the processor picks the wider one where the machine has it.
    template <typename Plan>
    bool formReadHeadsPlain (const Modulation& m, Plan& run)                        { return formReadHeads (m, run); }
    template <typename Plan>
    REELSMEAR_WIDE_VECTORS bool formReadHeadsWide (const Modulation& m, Plan& run)  { return formReadHeads (m, run); }

    template <typename Plan, typename Taps>
    void recordGatheredPlain (const Plan& run, const Taps& taps, float* slots, float* out)   { recordGathered (run, taps, slots, out); }
    template <typename Plan, typename Taps>
    REELSMEAR_WIDE_VECTORS void recordGatheredWide (const Plan& run, const Taps& taps, float* slots, float* out)
    {
        recordGathered (run, taps, slots, out);
    }

    void ceilStretchPlain (float* samples, int count)                          { ceilStretch (samples, count); }
    REELSMEAR_WIDE_VECTORS void ceilStretchWide (float* samples, int count)    { ceilStretch (samples, count); }

    bool plainStepsAreTheGlidePlain (float state, float setting, const float* steps, int length)
    {
        return plainStepsAreTheGlide (state, setting, steps, length);
    }
    REELSMEAR_WIDE_VECTORS bool plainStepsAreTheGlideWide (float state, float setting, const float* steps, int length)
    {
        return plainStepsAreTheGlide (state, setting, steps, length);
    }

    /** Makes a run of plain one-pole steps from a state (at least one) into the glide's own steps
        and returns the last. The plain steps are a short chain of arithmetic per sample, which
        the processor overlaps with the other smoothers; glideToSetting's tests, in the same
        loop, would cost every sample of a moving glide many instructions and branches. Here
        they run only where the plain steps are not the glide. */
    forcedinline float settleGlide (float state, float setting, float coeff, float* steps, int length, bool wideVectors)
    {
        if (state == setting)
        {
            // A state at its setting steps onto it and stays there. The plain steps stay at the
            // state, which is the setting but where the two are zeros of other signs.
            if (state == 0.0f)
                std::fill (steps, steps + length, setting);

            return setting;
        }

        const bool plain = wideVectors ? plainStepsAreTheGlideWide (state, setting, steps, length)
                                       : plainStepsAreTheGlidePlain (state, setting, steps, length);

        if (! plain)
            for (int j = 0; j < length; ++j)
                steps[j] = state = glideToSetting (state, setting, coeff);

        return steps[length - 1];
    }
}

void ReelsmearAudioProcessor::planRun (RunPlan& run, int length, float targetDelaySamples, BlockParameters params)
{
    const auto wowIncrement = static_cast<float> (wowRateHz / engineSampleRate);
    const auto flutterIncrement = static_cast<float> (flutterRateHz / engineSampleRate);

    float wowPhases[maxRunSamples], flutterPhases[maxRunSamples], warps[maxRunSamples];
    float drifts[maxRunSamples], smoothedDelays[maxRunSamples];

    // The recursive part, one sample after the other: the smoothers, the noise and the phases.
    // Each chain depends only on itself, so the processor overlaps them; held in locals, which
    // the plan's stores cannot alias.
    auto seed = static_cast<juce::uint64> (random.getSeed());
    float delayState = smoothedDelaySamples, warpState = smoothedWarpAmount, feedbackState = smoothedFeedbackGain;
    float drift = driftValue, wow = wowPhase, flutter = flutterPhase;

    // Warp and Feedback mostly rest at their settings, where a glide step changes nothing; the
    // test is made once per run, so that the chain of each sample is no longer for them. While
    // one glides, the loop takes plain one-pole steps, which settleGlide then makes exact.
    const bool warpGlides = warpState != params.warpAmount;
    const bool feedbackGlides = feedbackState != params.feedbackGain;
    const float warpStart = warpState, feedbackStart = feedbackState;

    for (int j = 0; j < length; ++j)
    {
        delayState = glide (delayState, targetDelaySamples, delaySmoothingCoeff);

        if (warpGlides)
            warpState = glide (warpState, params.warpAmount, warpSmoothingCoeff);

        if (feedbackGlides)
            feedbackState = glide (feedbackState, params.feedbackGain, feedbackSmoothingCoeff);

        const float draw = nextUniformDraw (seed);
        const float noise = (draw + draw) + noiseOffset;
        drift = glide (drift, noise, driftSmoothingCoeff);

        // The oscillators sound the phases as they stood before this sample's advance.
        wowPhases[j] = wow;
        flutterPhases[j] = flutter;
        wow = advancePhase (wow, wowIncrement);
        flutter = advancePhase (flutter, flutterIncrement);

        smoothedDelays[j] = delayState;
        warps[j] = warpState;
        drifts[j] = drift;
        run.feedbackGains[j] = feedbackState;
    }

    // While either glides, both take glideToSetting's steps: one at its setting lands on it.
    if (warpGlides || feedbackGlides)
    {
        warpState = settleGlide (warpStart, params.warpAmount, warpSmoothingCoeff, warps, length, wideVectors);
        feedbackState = settleGlide (feedbackStart, params.feedbackGain, feedbackSmoothingCoeff, run.feedbackGains, length,
                                     wideVectors);
    }

    random.setSeed (static_cast<juce::int64> (seed));
    smoothedDelaySamples = delayState;
    smoothedWarpAmount = warpState;
    smoothedFeedbackGain = feedbackState;
    driftValue = drift;
    wowPhase = wow;
    flutterPhase = flutter;

    // Then every sample on its own, which vectorises: the modulated delay and where it reads.
    run.length = length;
    run.firstWriteIndex = writeIndex;
    const Modulation modulation { wowPhases, flutterPhases, drifts, warps, smoothedDelays,
                                  wowDepthSamples, flutterDepthSamples, driftDepthSamples, delayBufferLength };
    run.readsNearWriteHead = wideVectors ? formReadHeadsWide (modulation, run) : formReadHeadsPlain (modulation, run);
}

forcedinline float ReelsmearAudioProcessor::readTape (const float* ring, const RunPlan& run, int j)
{
    return catmullRom (ring[run.taps[0][j]], ring[run.taps[1][j]], ring[run.taps[2][j]], ring[run.taps[3][j]],
                       run.fractions[j]);
}

void ReelsmearAudioProcessor::recordRunAtOnce (const RunPlan& run, float* ring, float* samples) const
{
    // The four taps of every sample are gathered first, one load at a time; the interpolation
    // and the saturator then run over whole vectors.
    float taps[4][maxRunSamples];

    for (int j = 0; j < run.length; ++j)
        for (int tap = 0; tap < 4; ++tap)
            taps[tap][j] = ring[run.taps[tap][j]];

    auto* slots = ring + run.firstWriteIndex;

    if (wideVectors)
        recordGatheredWide (run, taps, slots, samples);
    else
        recordGatheredPlain (run, taps, slots, samples);
}

void ReelsmearAudioProcessor::recordRunSampleBySample (const RunPlan& run, float* const* rings,
                                                       float* const* audio, int start, int numChannels)
{
    for (int j = 0; j < run.length; ++j)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* ring = rings[channel];
            const float wet = readTape (ring, run, j);
            recordAndMix (ring[run.firstWriteIndex + j], audio[channel][start + j], wet, run.feedbackGains[j]);
        }
    }
}

void ReelsmearAudioProcessor::applyCeiling (juce::AudioBuffer<float>& buffer) const
{
    // Every channel of the host buffer, including those that the tape loop left out.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int start = 0; start < buffer.getNumSamples(); start += ceilingStretchSamples)
        {
            const int count = juce::jmin (ceilingStretchSamples, buffer.getNumSamples() - start);

            if (wideVectors)
                ceilStretchWide (samples + start, count);
            else
                ceilStretchPlain (samples + start, count);
        }
    }
}

//==============================================================================
void ReelsmearAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void ReelsmearAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! isStateBlockSafeToParse (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    dropNonFiniteValues (*xml);
    apvts.replaceState (juce::ValueTree::fromXml (*xml));
}

void ReelsmearAudioProcessor::dropNonFiniteValues (juce::XmlElement& stateXml)
{
    static const juce::Identifier valueAttribute ("value");

    for (auto* child : stateXml.getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        const bool namesParameter = id == ParamIDs::warp || id == ParamIDs::stretch || id == ParamIDs::feedback;

        // The parameter reads the stored text as a float, exactly as this conversion does.
        if (namesParameter && child->hasAttribute (valueAttribute.toString())
            && ! std::isfinite (static_cast<float> (juce::var (child->getStringAttribute (valueAttribute)))))
        {
            child->removeAttribute (valueAttribute);
        }
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ReelsmearAudioProcessor();
}
