#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Delay memory: a little over the longest delay, never shorter than the interpolator needs.
    constexpr double ringSeconds = 2.05;
    constexpr int minRingSamples = 12;
    constexpr int ringGuardSamples = 4;

    // Read-head modulation at full Warp, and the smoothers' time constants.
    constexpr double wowDepthSeconds = 0.006;
    constexpr double flutterDepthSeconds = 0.0016;
    constexpr double driftDepthSeconds = 0.003;
    constexpr double delaySmoothingSeconds = 0.06;
    constexpr double driftSmoothingSeconds = 0.12;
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

    // Output ceiling: unchanged up to the threshold, then a tanh knee that ends at 0.99.
    constexpr float ceilingThreshold = 0.891251f;
    constexpr float ceilingKnee = 0.09874898f;

    constexpr double tailLengthSeconds = 2.0;
    constexpr int delayChunkSamples = 32;   // samples whose read-head delays are formed together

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

    float finiteOr (float value, float fallback)
    {
        return std::isfinite (value) ? value : fallback;
    }

    float advancePhase (float phase, float increment)
    {
        phase += increment;

        if (phase >= oneCycle)
            phase -= oneCycle;

        return phase;
    }

    int foldIntoRing (int index, int ringLength)
    {
        if (index >= ringLength)
            index -= ringLength;

        if (index < 0)
            index += ringLength;

        return index;
    }

    /** Four-point, third-order Hermite (Catmull-Rom) interpolation between y0 and y1. */
    float catmullRom (float yMinus1, float y0, float y1, float y2, float t)
    {
        const float a1 = (y1 - yMinus1) * 0.5f;
        const float a2 = (((y0 * -2.5f) + yMinus1) + (y1 + y1)) + (y2 * -0.5f);
        const float a3 = (y2 - yMinus1) * 0.5f + (y0 - y1) * 1.5f;
        return ((a3 * t + a2) * t + a1) * t + y0;
    }

    float softCeiling (float x)
    {
        const float magnitude = std::abs (x);

        // A NaN fails this test and takes the soft branch, where it stays NaN.
        if (magnitude <= ceilingThreshold)
            return x;

        const float y = std::tanh ((magnitude - ceilingThreshold) / ceilingKnee) * ceilingKnee + ceilingThreshold;
        return x < 0.0f ? -y : y;
    }
}

ReelsmearAudioProcessor::ReelsmearAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier ("PARAMS"), createParameterLayout())
{
    warpParam = apvts.getRawParameterValue (ParamIDs::warp);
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
    juce::ScopedNoDenormals noDenormals;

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

    // The first block after prepareToPlay starts at the Stretch time instead of gliding to it.
    if (! delaySmootherPrimed)
    {
        smoothedDelaySamples = targetDelaySamples;
        delaySmootherPrimed = true;
    }

    const auto wowIncrement = static_cast<float> (wowRateHz / engineSampleRate);
    const auto flutterIncrement = static_cast<float> (flutterRateHz / engineSampleRate);
    const int numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    auto* const* audio = buffer.getArrayOfWritePointers();
    auto* const* tape = delayBuffer.getArrayOfWritePointers();

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += delayChunkSamples)
    {
        const int chunkLength = juce::jmin (delayChunkSamples, numSamples - chunkStart);

        // The read head's delays for a few samples ahead come first: they depend on no audio, and
        // with their sine and noise calls kept apart from the saturator's, the processor can
        // overlap the work of neighbouring samples. The values are the same either way.
        float delays[delayChunkSamples];

        for (int j = 0; j < chunkLength; ++j)
            delays[j] = nextModulatedDelay (targetDelaySamples, params.warpAmount, wowIncrement, flutterIncrement);

        for (int j = 0; j < chunkLength; ++j)
        {
            // One read position per sample, shared by every channel.
            const auto head = readHeadFor (delays[j]);
            const int i = chunkStart + j;

            for (int channel = 0; channel < processChannels; ++channel)
            {
                // Neither pointer aliases the engine's members, which can then stay in registers.
                auto* __restrict ring = tape[channel];
                auto* __restrict samples = audio[channel];
                const float dry = samples[i];
                const float wet = catmullRom (ring[head.taps[0]], ring[head.taps[1]], ring[head.taps[2]],
                                              ring[head.taps[3]], head.fraction);
                const float recorded = std::tanh (params.feedbackGain * wet) + dry;

                // An inf or NaN input would otherwise circulate in the ring until the next prepare.
                ring[writeIndex] = std::isfinite (recorded) ? recorded : 0.0f;
                samples[i] = wet + dry;
            }

            advanceWriteHead();
        }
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

// The per-sample steps are forced inline: as calls, they made the tape loop markedly slower.
forcedinline float ReelsmearAudioProcessor::nextModulatedDelay (float targetDelaySamples, float warpAmount,
                                                                float wowIncrement, float flutterIncrement)
{
    smoothedDelaySamples = (targetDelaySamples - smoothedDelaySamples) * delaySmoothingCoeff + smoothedDelaySamples;

    const float draw = random.nextFloat();
    const float noise = (draw + draw) + noiseOffset;
    driftValue = (noise - driftValue) * driftSmoothingCoeff + driftValue;

    // The oscillators sound the phases as they stood before this sample's advance.
    const float wow = std::sin (wowPhase * twoPi);
    const float flutter = std::sin (flutterPhase * twoPi);
    wowPhase = advancePhase (wowPhase, wowIncrement);
    flutterPhase = advancePhase (flutterPhase, flutterIncrement);

    const float modulation = ((flutter * flutterDepthSamples + wow * wowDepthSamples)
                              + driftValue * driftDepthSamples) * warpAmount;
    const float delay = modulation + smoothedDelaySamples;

    if (delay < minReadDelaySamples)
        return minReadDelaySamples;

    return std::min (delay, static_cast<float> (delayBufferLength - maxReadDelayMarginSamples));
}

forcedinline ReelsmearAudioProcessor::ReadHead ReelsmearAudioProcessor::readHeadFor (float delaySamples) const
{
    const int ringLength = delayBufferLength;
    float position = static_cast<float> (writeIndex) - delaySamples;

    while (position < 0.0f)
        position += static_cast<float> (ringLength);

    // A position that rounds up to exactly the ring length reads from slot 0 on.
    const int base = static_cast<int> (position);

    ReadHead head;
    head.fraction = position - static_cast<float> (base);

    for (int tap = 0; tap < 4; ++tap)
        head.taps[tap] = foldIntoRing (base - 1 + tap, ringLength);

    return head;
}

forcedinline void ReelsmearAudioProcessor::advanceWriteHead()
{
    if (++writeIndex == delayBufferLength)
        writeIndex = 0;
}

void ReelsmearAudioProcessor::applyCeiling (juce::AudioBuffer<float>& buffer)
{
    // Every channel of the host buffer, including those that the tape loop left out.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = softCeiling (samples[i]);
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
