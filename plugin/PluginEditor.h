#pragma once

#include "PluginProcessor.h"

/** The editor's look: a dark slate palette, shaded rotary knobs inside an arc that fills with
    the value, and one small monospaced face for every label. */
class GloamworkLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Where the parts of a knob sit inside the rotary area that a slider hands over. The same
        numbers drive the drawing, so they can be checked without reading pixels. */
    struct KnobGeometry
    {
        KnobGeometry (int x, int y, int width, int height) noexcept;

        /** The point at a distance from the centre, in a direction measured in radians
            clockwise from 12 o'clock (the convention of juce::Path::addCentredArc). */
        juce::Point<float> pointAt (float distance, float angleRadians) const noexcept;

        juce::Rectangle<float> inner;   // the area less a margin; the knob is centred in it
        float radius;                   // may be 0 or negative for tiny areas: nothing clamps it
        float centreX, centreY;
        float arcRadius;                // centre line of the track and value arcs
        juce::Rectangle<float> body;    // the square that the knob's ellipse fills
        float pointerStart, pointerEnd; // distances from the centre
    };

    GloamworkLookAndFeel();
    ~GloamworkLookAndFeel() override;

    /** The shared 13-point monospaced face, unless the label was marked with keepOwnFont. */
    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** Lets a label draw in the font set on it instead of the shared label face. */
    static void keepOwnFont (juce::Label&);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GloamworkLookAndFeel)
};

//==============================================================================
/** The plug-in window: a header strip with name and vendor over three captioned knobs,
    each bound to one parameter. Fixed at 480 x 300. */
class ReelsmearAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit ReelsmearAudioProcessorEditor (ReelsmearAudioProcessor&);
    ~ReelsmearAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void configureKnob (juce::Slider& knob, const juce::String& suffix, int decimalPlaces);

    ReelsmearAudioProcessor& audioProcessor;

    // Declared before the components that draw with it, so that it outlives them.
    GloamworkLookAndFeel lookAndFeel;

    juce::Label titleLabel, brandLabel;
    juce::Label warpLabel, stretchLabel, feedbackLabel;
    juce::Slider warpSlider, stretchSlider, feedbackSlider;

    // Declared after the knobs, so that each detaches while its knob still exists.
    std::unique_ptr<SliderAttachment> warpAttachment, stretchAttachment, feedbackAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReelsmearAudioProcessorEditor)
};
