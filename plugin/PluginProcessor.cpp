#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>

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
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f), 25.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::stretch, 1 }, "Stretch",
                                                             juce::NormalisableRange<float> (10.0f, 2000.0f, 1.0f, 0.35f), 300.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::feedback, 1 }, "Feedback",
                                                             juce::NormalisableRange<float> (0.0f, 120.0f, 0.1f, 1.0f), 40.0f));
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
void ReelsmearAudioProcessor::prepareToPlay (double, int) {}

void ReelsmearAudioProcessor::releaseResources() {}

double ReelsmearAudioProcessor::getTailLengthSeconds() const   { return 2.0; }

void ReelsmearAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // The tape engine is not in place yet: the audio passes untouched.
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
