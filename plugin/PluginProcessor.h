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

/** The REELSMEAR tape delay: plug-in shell, parameters, saved state and tape engine. */
class ReelsmearAudioProcessor : public juce::AudioProcessor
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

    /** Parameter state shared with the editor's attachments and the saved state. */
    juce::AudioProcessorValueTreeState apvts;

private:
    /** Drops stored values that would reach a parameter as inf or NaN, so those parameters
        fall back to their defaults instead of poisoning the audio path. */
    static void dropNonFiniteValues (juce::XmlElement& stateXml);

    // Real (not normalised) parameter values, owned by apvts and read lock-free once per block.
    std::atomic<float>* warpParam = nullptr;
    std::atomic<float>* stretchParam = nullptr;
    std::atomic<float>* feedbackParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReelsmearAudioProcessor)
};
