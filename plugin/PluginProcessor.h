#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** Parameter IDs, kept in one place so that no ID string is spelled twice. */
namespace ParamIDs
{
    inline constexpr const char* warp     = "WARP";
    inline constexpr const char* stretch  = "STRETCH";
    inline constexpr const char* feedback = "FEEDBACK";
}

/** Parameter defaults in each parameter's own units, shared by the layout and the engine. */
namespace ParamDefaults
{
    inline constexpr float warpPercent     = 25.0f;
    inline constexpr float stretchMs       = 300.0f;
    inline constexpr float feedbackPercent = 40.0f;
}

/** The REELSMEAR tape delay: plug-in shell, parameters, saved state and tape engine. */
class ReelsmearAudioProcessor : public juce::AudioProcessor,
                                public juce::VST3ClientExtensions
{
public:
    ReelsmearAudioProcessor();
    ~ReelsmearAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The three user parameters, in the order a host lists them. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Restarts the drift noise from a fixed seed, so that an offline render can be repeated.
        Only while no block runs: after prepareToPlay, before the first processBlock. */
    void seedDriftNoise (juce::int64 seed);

    /** Offers the drift-seed interface (DriftSeedInterface.h) to a host that asks for it by
        ID; every other query goes to the framework's wrapper as before. */
    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** obj) override;

    /** Parameter state shared with the editor's attachments and the saved state. */
    juce::AudioProcessorValueTreeState apvts;

private:
    /** The three parameter values as one block uses them. */
    struct BlockParameters
    {
        float warpAmount;     // modulation scale, 0 to 1
        float stretchMs;      // delay time before smoothing
        float feedbackGain;   // gain in front of the feedback saturator, 0 to 1.2
    };

    /** Longest run of samples whose read heads are formed together (see runTapeLoop). */
    static constexpr int maxRunSamples = 64;

    /** The read heads of one run of samples, formed before any audio is touched: they depend on
        the parameters and the modulation alone. */
    struct RunPlan
    {
        int length;                       // samples in the run
        int firstWriteIndex;              // ring slot that the run's first sample writes
        bool readsNearWriteHead;          // some read could see a slot that the run itself writes
        int taps[4][maxRunSamples];       // ring slots of y[-1], y[0], y[1], y[2] per sample
        float fractions[maxRunSamples];   // position between y[0] and y[1] per sample
        float feedbackGains[maxRunSamples];
    };

    // processBlock's stages, in the order they run.
    void clearOutputsWithoutInput (juce::AudioBuffer<float>& buffer) const;
    BlockParameters readParameters() const;
    void runTapeLoop (juce::AudioBuffer<float>& buffer, BlockParameters params);
    void applyCeiling (juce::AudioBuffer<float>& buffer) const;

    // Steps of the tape loop, run by run.
    float targetDelayFor (float stretchMs) const;
    void primeSmoothers (float targetDelaySamples, BlockParameters params);
    void planRun (RunPlan& run, int length, float targetDelaySamples, BlockParameters params);
    static float readTape (const float* ring, const RunPlan& run, int sampleInRun);
    void recordRunAtOnce (const RunPlan& run, float* ring, float* samples) const;
    static void recordRunSampleBySample (const RunPlan& run, float* const* rings, float* const* audio, int start,
                                         int numChannels);

    /** Drops stored values that would reach a parameter as inf or NaN, so those parameters
        fall back to their defaults instead of poisoning the audio path. */
    static void dropNonFiniteValues (juce::XmlElement& stateXml);

    // Real (not normalised) parameter values, owned by apvts and read lock-free once per block.
    std::atomic<float>* warpParam = nullptr;
    std::atomic<float>* stretchParam = nullptr;
    std::atomic<float>* feedbackParam = nullptr;

    // Engine constants that the initial values below are made of.
    static constexpr double fallbackSampleRate = 44100.0;
    static constexpr double minDelaySeconds = 0.01;
    static constexpr double maxDelaySeconds = 2.0;
    static constexpr float unpreparedSmoothingCoeff = 0.001f;

    // Tape engine state. Times are in samples at engineSampleRate; everything derived from the
    // rate is set by prepareToPlay, and the running state is carried from block to block.
    double engineSampleRate = fallbackSampleRate;
    int delayBufferLength = static_cast<int> (fallbackSampleRate);   // ring length L
    int delayChannels = 2;
    int writeIndex = 0;
    bool delaySmootherPrimed = false;
    float minDelaySamples = static_cast<float> (minDelaySeconds * fallbackSampleRate);
    float maxDelaySamples = static_cast<float> (maxDelaySeconds * fallbackSampleRate);
    float smoothedDelaySamples = minDelaySamples;
    float delaySmoothingCoeff = unpreparedSmoothingCoeff;
    float wowDepthSamples = 0.0f;
    float flutterDepthSamples = 0.0f;
    float driftDepthSamples = 0.0f;
    float wowPhase = 0.0f;       // cycles, 0 to below 1
    float flutterPhase = 0.0f;   // cycles, 0 to below 1
    float driftValue = 0.0f;     // smoothed noise, -1 to 1
    float driftSmoothingCoeff = unpreparedSmoothingCoeff;
    float smoothedWarpAmount = 0.0f;       // Warp after smoothing, as a 0-to-1 scale
    float warpSmoothingCoeff = unpreparedSmoothingCoeff;
    float smoothedFeedbackGain = 0.0f;     // Feedback after smoothing, as a gain
    float feedbackSmoothingCoeff = unpreparedSmoothingCoeff;
    juce::AudioBuffer<float> delayBuffer;   // the tape: one channel per processed channel
    juce::Random random;                    // noise source of the drift
    int runSamplesLimit = maxRunSamples;    // lowered by the tests only, to compare run lengths
    bool wideVectors = false;               // the loops compiled for AVX2 run, where the machine has it

    // Unit tests read (and seed) the engine state through this; it is defined in the tests only.
    friend struct EngineProbe;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReelsmearAudioProcessor)
};
