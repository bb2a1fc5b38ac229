#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

struct LayoutCase
{
    const char* name;
    int width, height;
    R title, brand;
    R captions[3], knobs[3];
};

const LayoutCase layoutCases[] = {
    { "OwnSize480x300", 480, 300, { 16, 6, 298, 32 }, { 314, 6, 150, 32 },
      { { 20, 64, 136, 22 }, { 172, 64, 136, 22 }, { 324, 64, 136, 22 } },
      { { 20, 86, 136, 194 }, { 172, 86, 136, 194 }, { 324, 86, 136, 194 } } },

    // W - 24 not a multiple of 3: the third column takes the spare pixels.
    { "Width481", 481, 300, { 16, 6, 299, 32 }, { 315, 6, 150, 32 },
      { { 20, 64, 136, 22 }, { 172, 64, 136, 22 }, { 324, 64, 137, 22 } },
      { { 20, 86, 136, 194 }, { 172, 86, 136, 194 }, { 324, 86, 137, 194 } } },
    { "Width482", 482, 300, { 16, 6, 300, 32 }, { 316, 6, 150, 32 },
      { { 20, 64, 136, 22 }, { 172, 64, 136, 22 }, { 324, 64, 138, 22 } },
      { { 20, 86, 136, 194 }, { 172, 86, 136, 194 }, { 324, 86, 138, 194 } } },

    // The header takes the whole height; captions and knobs collapse to height 0 at y = H + 20.
    { "Height44", 480, 44, { 16, 6, 298, 32 }, { 314, 6, 150, 32 },
      { { 20, 64, 136, 0 }, { 172, 64, 136, 0 }, { 324, 64, 136, 0 } },
      { { 20, 64, 136, 0 }, { 172, 64, 136, 0 }, { 324, 64, 136, 0 } } },
    { "Height10", 480, 10, { 16, 6, 298, 0 }, { 314, 6, 150, 0 },
      { { 20, 30, 136, 0 }, { 172, 30, 136, 0 }, { 324, 30, 136, 0 } },
      { { 20, 30, 136, 0 }, { 172, 30, 136, 0 }, { 324, 30, 136, 0 } } },

    // Too narrow for the padding: widths clamp at 0 instead of going negative.
    { "Width24", 24, 300, { 16, 6, 0, 32 }, { 16, 6, 0, 32 },
      { { 20, 64, 0, 22 }, { 20, 64, 0, 22 }, { 20, 64, 0, 22 } },
      { { 20, 86, 0, 194 }, { 20, 86, 0, 194 }, { 20, 86, 0, 194 } } },
    { "Width32", 32, 300, { 16, 6, 0, 32 }, { 16, 6, 0, 32 },
      { { 20, 64, 0, 22 }, { 22, 64, 0, 22 }, { 24, 64, 0, 22 } },
      { { 20, 86, 0, 194 }, { 22, 86, 0, 194 }, { 24, 86, 0, 194 } } },

    // An inner column lower than a caption: the caption takes all of it, the knob nothing.
    { "InnerHeight16", 480, 100, { 16, 6, 298, 32 }, { 314, 6, 150, 32 },
      { { 20, 64, 136, 16 }, { 172, 64, 136, 16 }, { 324, 64, 136, 16 } },
      { { 20, 80, 136, 0 }, { 172, 80, 136, 0 }, { 324, 80, 136, 0 } } },

    { "Empty", 0, 0, { 16, 6, 0, 0 }, { 16, 6, 0, 0 },
      { { 20, 20, 0, 0 }, { 20, 20, 0, 0 }, { 20, 20, 0, 0 } },
      { { 20, 20, 0, 0 }, { 20, 20, 0, 0 }, { 20, 20, 0, 0 } } },
};

void PrintTo (const LayoutCase& c, std::ostream* os)
{
    *os << c.width << " x " << c.height;
}

class EditorLayout : public ::testing::TestWithParam<LayoutCase>
{
protected:
    OpenEditor open;
};

TEST_P (EditorLayout, PlacesEveryChild)
{
    const auto& c = GetParam();
    open.editor->setSize (c.width, c.height);

    EXPECT_EQ (open.title().getBounds().toString(), c.title.toString());
    EXPECT_EQ (open.brand().getBounds().toString(), c.brand.toString());

    for (int column = 0; column < 3; ++column)
    {
        SCOPED_TRACE ("column " + std::to_string (column + 1));
        EXPECT_EQ (open.caption (column).getBounds().toString(), c.captions[column].toString());
        EXPECT_EQ (open.knob (column).getBounds().toString(), c.knobs[column].toString());
    }
}

INSTANTIATE_TEST_SUITE_P (Editor, EditorLayout, ::testing::ValuesIn (layoutCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Editor, OpensAtAFixedSizeWithItsChildrenInOrder)
{
    OpenEditor open;
    EXPECT_EQ (open.editor->getWidth(), 480);
    EXPECT_EQ (open.editor->getHeight(), 300);
    EXPECT_FALSE (open.editor->isResizable());
    EXPECT_EQ (open.processor.getActiveEditor(), open.editor.get());

    // Back to front: title, brand, the captions, then the knobs, each caption above its knob.
    ASSERT_EQ (open.editor->getNumChildComponents(), 8);
    EXPECT_EQ (open.title().getText(), juce::String ("REELSMEAR"));
    EXPECT_EQ (open.brand().getText(), juce::String ("WEXLA"));

    const char* captions[] = { "WARP", "STRETCH", "FEEDBACK" };

    for (int column = 0; column < 3; ++column)
    {
        EXPECT_EQ (open.caption (column).getText(), juce::String (captions[column]));
        EXPECT_EQ (open.knob (column).getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (open.knob (column).getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (open.knob (column).isTextBoxEditable());
    }

    // JUCE's slider layout leaves the knob drawing a 136 x 176 area above an 84 x 18 box.
    EXPECT_EQ (open.valueBox (0).getBounds().toString(), R (26, 176, 84, 18).toString());
}
} // namespace
