/*
 * Drives the editor through OpenEditor as a user and a host would, and checks that each knob and
 * value box stays tied to its parameter. Typed text is parsed, clamped and snapped by the
 * parameter. A double-click restores the default. Changes made while the editor is closed show up
 * when it reopens. The last test compares LiveAllocations counts before and after many open and
 * close cycles to catch blocks an editor leaves behind.
 */
#include "EditorTestSupport.h"
#include "LiveAllocations.h"

#include <gtest/gtest.h>

namespace
{
TEST (EditorBehaviour, ValueBoxesShowTheParameterTextWithItsSuffix)
{
    OpenEditor open;
    EXPECT_EQ (open.valueBox (0).getText(), juce::String ("25.0 %"));
    EXPECT_EQ (open.valueBox (1).getText(), juce::String ("300 ms"));
    EXPECT_EQ (open.valueBox (2).getText(), juce::String ("40.0 %"));
}

TEST (EditorBehaviour, TypedTextGoesThroughTheParameter)
{
    struct Case { const char* typed; float stretch; const char* shown; };
    const Case table[] = {
        { "2500", 2000.0f, "2000 ms" },     // clamped into the range
        { "45", 45.0f, "45 ms" },
        { "120 ms", 120.0f, "120 ms" },     // the suffix may be typed along
        { "12.6", 13.0f, "13 ms" },         // snapped to the 1 ms step
        { "fast", 10.0f, "10 ms" },         // no leading number reads as 0: the range start
    };

    OpenEditor open;
    open.showOnScreen();   // only a window on screen lets the box take the keyboard focus
    auto& box = open.valueBox (1);

    // The same box is reused for every row, so each row also relies on the previous commit having
    // closed the text editor before showEditor runs again.
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.typed);
        box.showEditor();
        auto* typing = box.getCurrentTextEditor();
        ASSERT_NE (typing, nullptr);
        typing->setText (c.typed);
        // Return commits the typed text. The queued messages are then dispatched so that the
        // parameter and the box text have settled before they are checked.
        typing->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        dispatchPendingMessages();
        ASSERT_FALSE (box.isBeingEdited());

        EXPECT_EQ (open.rawValue (ParamIDs::stretch), c.stretch);
        EXPECT_EQ (box.getText(), juce::String (c.shown));
    }
}

TEST (EditorBehaviour, DoubleClickReturnsTheKnobToTheDefault)
{
    OpenEditor open;
    open.setParameter (ParamIDs::stretch, 1200.0f);
    open.showOnScreen();

    // The height is limited to the 176-pixel rotary area above the value box, so the click lands
    // on the knob and not on its text box.
    const auto centre = open.knob (1).getBounds().withHeight (176).getCentre();
    const auto now = juce::Time::currentTimeMillis();
    open.mouseAt (centre, true, now);
    open.mouseAt (centre, false, now + 50);
    EXPECT_EQ (open.rawValue (ParamIDs::stretch), 1200.0f) << "a single click changes nothing";

    // This second press comes 100 ms after the first, close enough to make a double-click. The
    // default of 300 is the value a fresh editor shows.
    open.mouseAt (centre, true, now + 100);
    open.mouseAt (centre, false, now + 150);
    EXPECT_EQ (open.rawValue (ParamIDs::stretch), 300.0f);
    EXPECT_EQ (open.valueBox (1).getText(), juce::String ("300 ms"));
}

TEST (EditorBehaviour, KnobsFollowAutomation)
{
    OpenEditor open;
    open.setParameter (ParamIDs::feedback, 110.0f);
    EXPECT_EQ (open.knob (2).getValue(), 110.0);
    EXPECT_EQ (open.valueBox (2).getText(), juce::String ("110.0 %"));
}

TEST (EditorBehaviour, ReopenedEditorShowsChangesMadeWhileClosed)
{
    OpenEditor open;
    // The parameters change while no editor exists, so the reopened editor has to read their
    // values when it is built; notifications sent earlier cannot reach it.
    open.close();
    open.setParameter (ParamIDs::warp, 70.0f);
    open.setParameter (ParamIDs::stretch, 885.0f);
    open.open();

    EXPECT_EQ (open.knob (0).getValue(), 70.0);
    EXPECT_EQ (open.valueBox (0).getText(), juce::String ("70.0 %"));
    EXPECT_EQ (open.valueBox (1).getText(), juce::String ("885 ms"));
}

TEST (EditorBehaviour, OpeningAndClosingLeavesNothingBehind)
{
    constexpr int cycles = 50;
    OpenEditor open;

    const auto openAndClose = [&open] (int times)
    {
        for (int i = 0; i < times; ++i)
        {
            open.close();
            open.open();
        }

        // Closing last means both counts are taken with no editor open, so an editor that is still
        // alive adds nothing to the difference.
        open.close();
        // Blocks held by posted messages are freed when the messages are delivered.
        dispatchPendingMessages();
    };

    openAndClose (2);   // fills JUCE's one-off caches (typefaces, look-and-feel defaults)
    const auto before = LiveAllocations::count();
    openAndClose (cycles);
    // With 50 cycles, a leak of one block per editor gives a growth of at least 50 and fails. Up
    // to 49 blocks of one-off growth still pass.
    const auto growth = LiveAllocations::count() - before;

    // Every block an editor forgot would repeat once per cycle.
    EXPECT_LT (growth, cycles) << growth << " blocks more after " << cycles << " editors";
}
} // namespace
