#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Geometry = GloamworkLookAndFeel::KnobGeometry;

constexpr auto track = "ff38424f";
constexpr auto value = "ffe9e5d9";

//==============================================================================
TEST (KnobGeometry, FitsTheEditorsRotaryArea)
{
    for (const auto& origin : { juce::Point<int> (0, 0), juce::Point<int> (20, 86) })
    {
        SCOPED_TRACE (origin.toString());
        const auto x = (float) origin.x, y = (float) origin.y;
        const Geometry knob (origin.x, origin.y, 136, 176);

        EXPECT_FLOAT_EQ (knob.radius, 58.0f);
        EXPECT_FLOAT_EQ (knob.centreX, x + 68.0f);
        EXPECT_FLOAT_EQ (knob.centreY, y + 88.0f);
        EXPECT_FLOAT_EQ (knob.arcRadius, 64.0f);
        EXPECT_EQ (knob.body, juce::Rectangle<float> (x + 10.0f, y + 30.0f, 116.0f, 116.0f));
        EXPECT_FLOAT_EQ (knob.pointerStart, 17.4f);
        EXPECT_FLOAT_EQ (knob.pointerEnd, 49.88f);
    }
}

TEST (KnobGeometry, RadiusFollowsTheSmallerSideAndIsNeverClamped)
{
    struct Case { int width, height; float radius, centreX, centreY; };
    const Case table[] = {
        { 300, 100, 40.0f, 150.0f, 50.0f },   // wide: centred in the inner area
        { 100, 300, 40.0f, 50.0f, 150.0f },   // tall
        { 20, 20, 0.0f, 10.0f, 10.0f },
        { 10, 40, -4.0f, 6.0f, 20.0f },       // the inner area's width clamps at 0, the radius does not
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        const Geometry knob (0, 0, c.width, c.height);
        EXPECT_FLOAT_EQ (knob.radius, c.radius);
        EXPECT_FLOAT_EQ (knob.centreX, c.centreX);
        EXPECT_FLOAT_EQ (knob.centreY, c.centreY);
    }
}

TEST (KnobGeometry, AnglesRunClockwiseFromTwelveOClock)
{
    const Geometry knob (0, 0, 136, 176);
    EXPECT_EQ (knob.pointAt (10.0f, 0.0f).roundToInt(), juce::Point<int> (68, 78));
    EXPECT_EQ (knob.pointAt (10.0f, juce::MathConstants<float>::halfPi).roundToInt(), juce::Point<int> (78, 88));
    EXPECT_EQ (knob.pointAt (10.0f, juce::MathConstants<float>::pi).roundToInt(), juce::Point<int> (68, 98));
}

//==============================================================================
/** Draws one knob of the editor's size straight through the look-and-feel. */
struct KnobDrawing
{
    explicit KnobDrawing (float sliderPos)
    {
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, image.getWidth(), image.getHeight(), sliderPos,
                                      rotary.startAngleRadians, rotary.endAngleRadians, slider);
    }

    float angleAt (float proportion) const
    {
        return rotary.startAngleRadians + proportion * (rotary.endAngleRadians - rotary.startAngleRadians);
    }

    /** The pixel holding the point of the arcs' centre line at this proportion of the sweep:
        within 1.5 px of the line all round, so the 3 px stroke covers it whole. */
    std::string arcColourAt (float proportion) const
    {
        const auto p = knob.pointAt (knob.arcRadius, angleAt (proportion));
        return colourAt (image, (int) std::floor (p.x), (int) std::floor (p.y));
    }

    /** A pixel between 40 and 70 % of the radius out in this direction that lies within
        1.15 px of the ray at all four corners, so that the 2.4 px pointer covers it whole if it
        points that way. */
    std::string rayColourAt (float angle) const
    {
        const juce::Point<float> direction (std::sin (angle), -std::cos (angle));
        const auto distanceFromRay = [&] (juce::Point<float> p)
        {
            return std::abs ((p.x - knob.centreX) * direction.y - (p.y - knob.centreY) * direction.x);
        };

        for (auto distance = 0.4f * knob.radius; distance < 0.7f * knob.radius; distance += 0.05f)
        {
            const auto p = knob.pointAt (distance, angle);
            const juce::Rectangle<float> pixel (std::floor (p.x), std::floor (p.y), 1.0f, 1.0f);

            if (juce::jmax (distanceFromRay (pixel.getTopLeft()), distanceFromRay (pixel.getTopRight()),
                            distanceFromRay (pixel.getBottomLeft()), distanceFromRay (pixel.getBottomRight())) < 1.15f)
                return colourAt (image, (int) pixel.getX(), (int) pixel.getY());
        }

        ADD_FAILURE() << "no pixel lies close enough to the ray";
        return {};
    }

    juce::Image image { juce::Image::ARGB, 136, 176, true };
    const Geometry knob { 0, 0, 136, 176 };
    juce::Slider slider;   // the editor leaves the rotary angles at the slider's defaults
    const juce::Slider::RotaryParameters rotary = slider.getRotaryParameters();
    GloamworkLookAndFeel lookAndFeel;
};

TEST (KnobDrawing, ValueArcCoversTheTrackUpToThePosition)
{
    struct Case { float sliderPos, probe; const char* colour; };
    const Case table[] = {
        { 0.0f,    0.0f,  track }, { 0.0f, 0.5f, track }, { 0.0f, 1.0f, track },
        { 0.001f,  0.0f,  track },            // too short to draw: no value arc at all
        { 0.002f,  0.0f,  value },            // just long enough: its round cap shows
        { 0.5f,    0.25f, value }, { 0.5f, 0.75f, track },
        { 1.0f,    0.0f,  value }, { 1.0f, 0.5f, value }, { 1.0f, 1.0f, value },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE ("position " + std::to_string (c.sliderPos) + ", probe at " + std::to_string (c.probe));
        EXPECT_EQ (KnobDrawing (c.sliderPos).arcColourAt (c.probe), c.colour);
    }
}

TEST (KnobDrawing, PointerPointsAtThePosition)
{
    for (auto sliderPos : { 0.0f, 0.001f, 0.5f, 1.0f })
    {
        SCOPED_TRACE ("position " + std::to_string (sliderPos));
        const KnobDrawing drawing (sliderPos);
        EXPECT_EQ (drawing.rayColourAt (drawing.angleAt (sliderPos)), value);
        EXPECT_NE (drawing.rayColourAt (drawing.angleAt (sliderPos) + 0.5f), value);
    }
}

TEST (KnobDrawing, BodyIsLighterAtTheTopThanAtTheBottom)
{
    const KnobDrawing drawing (0.5f);
    const auto body = drawing.knob.body;
    const auto x = (int) body.getCentreX();

    // A linear gradient changes by less than one step per channel over these 4 px.
    const auto nearTop = drawing.image.getPixelAt (x, (int) body.getY() + 3);
    const auto nearBottom = drawing.image.getPixelAt (x, (int) body.getBottom() - 4);
    const auto top = juce::Colour (0xff3a4655), bottom = juce::Colour (0xff29323f);

    for (auto [actual, expected] : { std::pair { nearTop, top }, std::pair { nearBottom, bottom } })
    {
        EXPECT_NEAR (actual.getRed(), expected.getRed(), 1);
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 1);
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 1);
    }
}

//==============================================================================
TEST (LookAndFeel, ColourTable)
{
    GloamworkLookAndFeel lookAndFeel;
    struct Entry { int id; juce::uint32 argb; };
    const Entry table[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff1a222e },
        { juce::Label::textColourId, 0xffd8dde2 },
        { juce::Slider::textBoxTextColourId, 0xffccd4db },
        { juce::Slider::textBoxBackgroundColourId, 0xff2b3643 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
    };

    for (const auto& e : table)
        EXPECT_EQ (lookAndFeel.findColour (e.id).getARGB(), e.argb) << std::hex << e.id;
}

TEST (EditorDrawing, TextColours)
{
    OpenEditor open;
    EXPECT_EQ (open.title().findColour (juce::Label::textColourId).getARGB(), 0xff16202bu);
    EXPECT_EQ (open.brand().findColour (juce::Label::textColourId).getARGB(), 0xff16202bu);

    for (int column = 0; column < 3; ++column)
    {
        SCOPED_TRACE ("column " + std::to_string (column + 1));
        EXPECT_EQ (open.caption (column).findColour (juce::Label::textColourId).getARGB(), 0xffd8dde2u);

        // JUCE copies the knob's box colours onto the label that shows the value.
        auto& box = open.valueBox (column);
        EXPECT_EQ (box.findColour (juce::Label::textColourId).getARGB(), 0xffccd4dbu);
        EXPECT_EQ (box.findColour (juce::Label::backgroundColourId).getARGB(), 0xff2b3643u);
        EXPECT_EQ (box.findColour (juce::Label::outlineColourId).getARGB(), 0x00000000u);
    }
}

TEST (EditorDrawing, HeaderStripOverThePlainBackground)
{
    OpenEditor open;
    const auto image = open.snapshot (open.editor->getLocalBounds());

    // Points clear of every text, caption and knob.
    const juce::Point<int> inStrip[] = { { 0, 0 }, { 5, 20 }, { 240, 43 }, { 479, 43 } };
    const juce::Point<int> belowStrip[] = { { 0, 44 }, { 240, 44 }, { 5, 150 }, { 470, 150 }, { 479, 299 } };

    for (auto p : inStrip)
        EXPECT_EQ (colourAt (image, p.x, p.y), "ff5f8b86") << p.toString();

    for (auto p : belowStrip)
        EXPECT_EQ (colourAt (image, p.x, p.y), "ff1a222e") << p.toString();

    // Left of the text in the Warp knob's value box, which sits at (46, 262) in the editor.
    EXPECT_EQ (colourAt (image, 50, 270), "ff2b3643");
}

TEST (EditorDrawing, KnobShowsItsParameter)
{
    OpenEditor open;

    // The top of the Warp knob's arcs: its centre sits at (20 + 68, 86 + 88) in the editor.
    const juce::Point<int> topOfArc (88, 174 - 64);

    open.setParameter (ParamIDs::warp, 0.0f);
    EXPECT_EQ (colourAt (open.snapshot (open.editor->getLocalBounds()), topOfArc.x, topOfArc.y), track);

    open.setParameter (ParamIDs::warp, 100.0f);
    EXPECT_EQ (colourAt (open.snapshot (open.editor->getLocalBounds()), topOfArc.x, topOfArc.y), value);
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return count;
}

TEST (EditorDrawing, KnobLooksTheSameWhateverItsState)
{
    OpenEditor open;
    open.showOnScreen();
    auto& knob = open.knob (0);

    // The rotary part only: JUCE itself dims a disabled value box's text.
    const auto rotaryArea = knob.getBounds().withHeight (176);
    const auto idle = open.snapshot (rotaryArea);
    const auto centre = rotaryArea.getCentre();
    const auto now = juce::Time::currentTimeMillis();

    open.mouseAt (centre, false, now);
    ASSERT_TRUE (knob.isMouseOver());
    EXPECT_EQ (differingPixels (open.snapshot (rotaryArea), idle), 0) << "hovered";

    open.mouseAt (centre, true, now + 10);
    ASSERT_TRUE (knob.isMouseButtonDown());
    EXPECT_EQ (differingPixels (open.snapshot (rotaryArea), idle), 0) << "dragged";

    open.mouseAt (centre, false, now + 20);
    open.mouseAt ({ 5, 5 }, false, now + 30);
    ASSERT_FALSE (knob.isMouseOver());

    knob.setEnabled (false);
    EXPECT_EQ (differingPixels (open.snapshot (rotaryArea), idle), 0) << "disabled";
}

//==============================================================================
void expectFont (const juce::Font& font, float height, int style)
{
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_FLOAT_EQ (font.getHeight(), height);
    EXPECT_EQ (font.getStyleFlags(), style);
}

juce::Font drawnFont (juce::Label& label)
{
    return label.getLookAndFeel().getLabelFont (label);
}

TEST (EditorDrawing, LabelFonts)
{
    OpenEditor open;

    // The header texts keep the fonts the editor gives them.
    expectFont (drawnFont (open.title()), 22.0f, juce::Font::bold);
    expectFont (drawnFont (open.brand()), 13.0f, juce::Font::bold);

    for (int column = 0; column < 3; ++column)
    {
        SCOPED_TRACE ("column " + std::to_string (column + 1));
        expectFont (drawnFont (open.caption (column)), 13.0f, juce::Font::plain);
        expectFont (drawnFont (open.valueBox (column)), 13.0f, juce::Font::plain);
    }

    // A value box keeps the face while its text is being typed (in a window that can take focus).
    open.showOnScreen();
    auto& box = open.valueBox (1);
    box.showEditor();
    ASSERT_NE (box.getCurrentTextEditor(), nullptr);
    expectFont (box.getCurrentTextEditor()->getFont(), 13.0f, juce::Font::plain);
    box.hideEditor (true);
}
} // namespace
