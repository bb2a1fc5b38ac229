/*
 * Paints the plug-in's editor. A look-and-feel draws each rotary knob as a track arc, a value arc,
 * a shaded body with a rim, and a pointer; it gives labels a monospaced face unless they are
 * marked to keep their own. A fixed-size editor shows a header strip with two labels over three
 * captioned knobs bound to the warp, stretch and feedback parameters. KnobGeometry derives every
 * drawing measure from the bounds each paint is given. The editor installs the look-and-feel
 * before adding any child and detaches it in its destructor.
 */
#include "PluginEditor.h"

namespace
{
    namespace Palette
    {
        // One set of colours serves both the look-and-feel's defaults and the editor's own paint,
        // so the window fill is the same either way.
        const juce::Colour windowBackground { 0xff1a222e };
        const juce::Colour headerStrip      { 0xff5f8b86 };
        const juce::Colour headerText       { 0xff16202b };
        const juce::Colour captionText      { 0xffd8dde2 };
        const juce::Colour valueBoxText     { 0xffccd4db };
        const juce::Colour valueBoxFill     { 0xff2b3643 };

        // The knob is drawn in the same colours whatever the slider's state.
        const juce::Colour knobTrack        { 0xff38424f };
        const juce::Colour knobValue        { 0xffe9e5d9 };
        const juce::Colour knobBodyTop      { 0xff3a4655 };
        const juce::Colour knobBodyBottom   { 0xff29323f };
        const juce::Colour knobRim          { 0xff141b24 };
    }

    namespace Knob
    {
        // Kept clear on each side of the slider's bounds; KnobGeometry clamps the remaining width
        // and height at zero, so bounds under 12 pixels across give an empty inner area.
        constexpr float areaMargin = 6.0f;
        constexpr float bodyInset = 4.0f;          // from half the inner area's smaller side
        constexpr float arcGap = 6.0f;             // from the body's edge to the arcs' centre line
        constexpr float arcThickness = 3.0f;
        constexpr float rimThickness = 1.5f;
        constexpr float pointerThickness = 2.4f;
        constexpr float pointerStartRatio = 0.3f;  // of the radius
        constexpr float pointerEndRatio = 0.86f;
        constexpr float minimumValueArc = 0.001f;  // a shorter value arc would only be a dot
    }

    namespace Fonts
    {
        constexpr float labelHeight = 13.0f;
        constexpr float titleHeight = 22.0f;
        constexpr float brandHeight = 13.0f;

        juce::Font monospaced (float height, int style)
        {
            return { juce::Font::getDefaultMonospacedFontName(), height, style };
        }
    }

    namespace Layout
    {
        constexpr int editorWidth = 480;
        constexpr int editorHeight = 300;
        constexpr int headerHeight = 44;
        constexpr int headerPaddingX = 16;
        constexpr int headerPaddingY = 6;
        constexpr int bodyPadding = 12;
        constexpr int columnPadding = 8;
        constexpr int captionHeight = 22;
        constexpr int valueBoxWidth = 84;
        constexpr int valueBoxHeight = 18;
    }

    // Marks a label whose own font getLabelFont hands back; it is stored in the label's
    // properties, so no Label subclass is needed.
    const juce::Identifier ownFontProperty ("gloamworkOwnFont");

    // JUCE arc angles run clockwise from twelve o'clock, the same convention as pointAt, so the
    // value arc ends where the pointer points; the final true starts a fresh subpath.
    juce::Path centredArc (const GloamworkLookAndFeel::KnobGeometry& knob, float fromAngle, float toAngle)
    {
        juce::Path arc;
        arc.addCentredArc (knob.centreX, knob.centreY, knob.arcRadius, knob.arcRadius, 0.0f, fromAngle, toAngle, true);
        return arc;
    }

    void styleLabel (juce::Label& label, const juce::String& text, juce::Colour colour, juce::Justification justification)
    {
        label.setText (text, juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (justification);
        label.setBorderSize (juce::BorderSize<int> (0));
    }

    /** Stacks a caption over its knob inside one column of the body. */
    void placeColumn (juce::Rectangle<int> column, juce::Label& caption, juce::Slider& knob)
    {
        // At 480 by 300 each column is 152 by 232. Reduced by 8 it leaves 136 by 216: a 22-pixel
        // caption on top and a 136 by 194 knob below.
        auto inner = column.reduced (Layout::columnPadding);
        caption.setBounds (inner.removeFromTop (Layout::captionHeight));
        knob.setBounds (inner);
    }
}

//==============================================================================
GloamworkLookAndFeel::KnobGeometry::KnobGeometry (int x, int y, int width, int height) noexcept
    : inner ((float) x + Knob::areaMargin, (float) y + Knob::areaMargin,
             juce::jmax (0.0f, (float) width - 2.0f * Knob::areaMargin),
             juce::jmax (0.0f, (float) height - 2.0f * Knob::areaMargin)),
      radius (juce::jmin (inner.getWidth(), inner.getHeight()) / 2.0f - Knob::bodyInset),
      centreX (inner.getX() + inner.getWidth() / 2.0f),
      centreY (inner.getY() + inner.getHeight() / 2.0f),
      arcRadius (radius + Knob::arcGap),
      body (centreX - radius, centreY - radius, 2.0f * radius, 2.0f * radius),
      pointerStart (Knob::pointerStartRatio * radius),
      pointerEnd (Knob::pointerEndRatio * radius)
{
}

// The angle is measured clockwise from straight up: x grows with the sine, and y, which grows
// downwards on screen, shrinks with the cosine. So angle 0 points up and pi/2 points right.
juce::Point<float> GloamworkLookAndFeel::KnobGeometry::pointAt (float distance, float angleRadians) const noexcept
{
    return { centreX + distance * std::sin (angleRadians), centreY - distance * std::cos (angleRadians) };
}

//==============================================================================
GloamworkLookAndFeel::GloamworkLookAndFeel()
{
    // These are defaults for every child that uses this look-and-feel; configureKnob also sets the
    // three slider colours on each knob itself.
    setColour (juce::ResizableWindow::backgroundColourId, Palette::windowBackground);
    setColour (juce::Label::textColourId, Palette::captionText);
    setColour (juce::Slider::textBoxTextColourId, Palette::valueBoxText);
    setColour (juce::Slider::textBoxBackgroundColourId, Palette::valueBoxFill);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
}

GloamworkLookAndFeel::~GloamworkLookAndFeel() = default;

juce::Font GloamworkLookAndFeel::getLabelFont (juce::Label& label)
{
    // A label never marked by keepOwnFont has no such property, and the missing value reads as
    // false, so it gets the shared label face.
    if (label.getProperties()[ownFontProperty])
        return label.getFont();

    return Fonts::monospaced (Fonts::labelHeight, juce::Font::plain);
}

void GloamworkLookAndFeel::keepOwnFont (juce::Label& label)
{
    label.getProperties().set (ownFontProperty, true);
}

void GloamworkLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // For bounds (0, 0, 100, 80): inner area (6, 6, 88, 68), radius 68/2 - 4 = 30, centre (50,
    // 40), arcs at radius 36, body 60 across from (20, 10), pointer from 9 to 25.8 out from the
    // centre.
    const KnobGeometry knob (x, y, width, height);
    const juce::PathStrokeType arcStroke (Knob::arcThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // Drawn in the order track, value arc, body, rim, pointer. The body fills only its own circle
    // inside the arcs, and the pointer lies on top of the body.
    g.setColour (Palette::knobTrack);
    g.strokePath (centredArc (knob, rotaryStartAngle, rotaryEndAngle), arcStroke);

    // sliderPos runs from 0 to 1 across the rotary range; with a range of -2.4 to 2.4 radians,
    // 0.25 gives -1.2.
    const auto valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    if (sliderPos > Knob::minimumValueArc)
    {
        g.setColour (Palette::knobValue);
        g.strokePath (centredArc (knob, rotaryStartAngle, valueAngle), arcStroke);
    }

    const auto bodyTop = knob.body.getY();
    // A vertical gradient: both points share the centre's x and run from the body's top edge to
    // its bottom edge.
    g.setGradientFill (juce::ColourGradient (Palette::knobBodyTop, knob.centreX, bodyTop,
                                             Palette::knobBodyBottom, knob.centreX, bodyTop + knob.body.getHeight(),
                                             false));
    g.fillEllipse (knob.body);

    g.setColour (Palette::knobRim);
    g.drawEllipse (knob.body, Knob::rimThickness);

    g.setColour (Palette::knobValue);
    g.drawLine ({ knob.pointAt (knob.pointerStart, valueAngle), knob.pointAt (knob.pointerEnd, valueAngle) },
                Knob::pointerThickness);
}

//==============================================================================
ReelsmearAudioProcessorEditor::ReelsmearAudioProcessorEditor (ReelsmearAudioProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit), audioProcessor (processorToEdit)
{
    // Installed before any child is added, so that every child inherits it from the start.
    setLookAndFeel (&lookAndFeel);

    // The two header labels set their own bold fonts and are marked, so getLabelFont leaves those
    // fonts in place instead of the shared label face.
    styleLabel (titleLabel, "REELSMEAR", Palette::headerText, juce::Justification::centredLeft);
    titleLabel.setFont (Fonts::monospaced (Fonts::titleHeight, juce::Font::bold));
    GloamworkLookAndFeel::keepOwnFont (titleLabel);
    addAndMakeVisible (titleLabel);

    styleLabel (brandLabel, "WEXLA", Palette::headerText, juce::Justification::centredRight);
    brandLabel.setFont (Fonts::monospaced (Fonts::brandHeight, juce::Font::bold));
    GloamworkLookAndFeel::keepOwnFont (brandLabel);
    addAndMakeVisible (brandLabel);

    // The captions keep the look-and-feel's label face.
    const auto addCaption = [this] (juce::Label& caption, const juce::String& text)
    {
        styleLabel (caption, text, Palette::captionText, juce::Justification::centred);
        addAndMakeVisible (caption);
    };

    addCaption (warpLabel, "WARP");
    addCaption (stretchLabel, "STRETCH");
    addCaption (feedbackLabel, "FEEDBACK");

    configureKnob (warpSlider, " %", 0);
    configureKnob (stretchSlider, " ms", 0);
    configureKnob (feedbackSlider, " %", 0);

    // Attached only once every knob is configured: from here on each knob shows its parameter.
    auto& apvts = audioProcessor.apvts;
    // Each attachment keeps its slider and the named parameter of the processor's state in step,
    // in both directions.
    warpAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::warp, warpSlider);
    stretchAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::stretch, stretchSlider);
    feedbackAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::feedback, feedbackSlider);

    // No setResizable or size limits: the host gets a fixed view.
    setSize (Layout::editorWidth, Layout::editorHeight);
}

ReelsmearAudioProcessorEditor::~ReelsmearAudioProcessorEditor()
{
    // Nothing may refer to lookAndFeel by the time that member is destroyed.
    setLookAndFeel (nullptr);
}

void ReelsmearAudioProcessorEditor::configureKnob (juce::Slider& knob, const juce::String& suffix, int decimalPlaces)
{
    // Turned by dragging up or down; the 84 by 18 value box below stays editable, as the false
    // read-only flag allows.
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, Layout::valueBoxWidth, Layout::valueBoxHeight);

    // Shows only until the attachment hands the parameter's own value text to the knob.
    knob.setNumDecimalPlacesToDisplay (decimalPlaces);

    if (suffix.isNotEmpty())
        knob.setTextValueSuffix (suffix);

    knob.setColour (juce::Slider::textBoxTextColourId, Palette::valueBoxText);
    knob.setColour (juce::Slider::textBoxBackgroundColourId, Palette::valueBoxFill);
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    addAndMakeVisible (knob);
}

void ReelsmearAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (Palette::windowBackground);

    // jmin keeps the strip inside an editor shorter than the header; at the fixed 300 pixels it is
    // the full 44.
    const auto stripHeight = juce::jmin (getHeight(), Layout::headerHeight);
    g.setColour (Palette::headerStrip);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) stripHeight));
}

void ReelsmearAudioProcessorEditor::resized()
{
    // Rectangle carving clamps every width and height at 0, which keeps tiny sizes sane.
    auto area = getLocalBounds();

    // At 480 wide the padded header is 448 by 32; the title takes 2 * 448 / 3 = 298 pixels by
    // integer division, and the brand label takes the remaining 150.
    auto header = area.removeFromTop (Layout::headerHeight).reduced (Layout::headerPaddingX, Layout::headerPaddingY);
    titleLabel.setBounds (header.removeFromLeft (2 * header.getWidth() / 3));
    brandLabel.setBounds (header);

    // The body is what remains below the header: at 480 by 300 it is 456 by 232 after padding, so
    // each column is 152 wide.
    auto body = area.reduced (Layout::bodyPadding);
    const auto columnWidth = body.getWidth() / 3;

    // The third column takes whatever the division leaves over.
    placeColumn (body.removeFromLeft (columnWidth), warpLabel, warpSlider);
    placeColumn (body.removeFromLeft (columnWidth), stretchLabel, stretchSlider);
    placeColumn (body, feedbackLabel, feedbackSlider);
}
