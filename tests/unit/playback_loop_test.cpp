// The activation of the window and the rules of one loop pass.
#include "scripted_runtime.h"

#include <gtest/gtest.h>

#include <random>

namespace {

class PlaybackLoop : public WindowInLoop {
protected:
    void pass() { passes(1); }
};

// At each pump the callback expects Picture1 to show entry 0 and entries 0 to pump to be filled,
// with the rest still null. Pump 1 sees entries 0 and 1, and pump 23 sees all 24. So the fill
// stores entry 0 and shows it before any pump, then pumps once after storing each of entries 1 to
// 23.
TEST_F(PlaybackLoop, FillShowsEntryZeroBeforeAnyPumpThenPumpsOnceAfterEachStore)
{
    int checked = 0;
    scriptedRuntime().onPump = [&](int pump) {
        const auto& frames = window.frameTable();
        EXPECT_EQ(window.pictureBox("Picture1").picture(), frames[0]) << "pump " << pump;
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(frames[static_cast<std::size_t>(i)] != nullptr, i <= pump) << "entry " << i << " at pump " << pump;
        // No playback variable may be set while the fill is still pumping; setPlaybackState runs
        // only after fillFrameTable returns.
        EXPECT_TRUE(window.n.isEmpty() && window.k.isEmpty() && window.v2.isEmpty()) << "state set before the fill ended";
        ++checked;
    };
    window.fillFrameTable();
    // Entry 0 is stored without a pump, so 24 entries give 23 pumps.
    EXPECT_EQ(scriptedRuntime().pumps, 23);
    EXPECT_EQ(checked, 23);
    // Each entry is the holder's own picture object, not a copy.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(window.frameTable()[static_cast<std::size_t>(i)].get(),
                  window.image("Image" + std::to_string(i + 1)).picture().get());
}

TEST_F(PlaybackLoop, PlaybackStateHasItsValuesAndWidths)
{
    // The widths follow the Variant literal rules: 1, 23 and 24 fit Integer, while 1000000 needs
    // Long.
    start();
    using Kind = forms::Variant::Kind;
    EXPECT_TRUE(window.n.kind() == Kind::Integer && window.n == 1);
    EXPECT_TRUE(window.k.kind() == Kind::Long && window.k == 1000000);
    EXPECT_TRUE(window.v1.kind() == Kind::Integer && window.v1 == 23);
    EXPECT_TRUE(window.v2.kind() == Kind::Integer && window.v2 == 24);
    // Activation is expected to leave every other playback variable empty.
    for (const forms::Variant* untouched : {&window.l, &window.m, &window.mm, &window.hl, &window.updo, &window.nm})
        EXPECT_TRUE(untouched->isEmpty());
}

TEST_F(PlaybackLoop, WithoutInputShowsOneTwoAndOnWrappingAfterTwentyThree)
{
    start();
    // The fill left entry 0 shown.
    EXPECT_EQ(shown(), 0);
    for (int i = 1; i <= 50; ++i) {
        pass();
        // With no input each pass moves one entry forward and wraps modulo 24, so pass 23 shows
        // 23, pass 24 shows 0 and pass 50 shows 2.
        ASSERT_EQ(shown(), i % 24) << "pass " << i;
    }
}

// One table row gives the n, m, mm and l values before a single pass and the expected values after
// it. lAfter is a plain int because every row must end on a real entry.
struct PassCase {
    const char* name;
    Cell n, m, mm, l;
    int lAfter;
    Cell nAfter, mAfter, mmAfter;
};

class PassRules : public PlaybackLoop, public testing::WithParamInterface<PassCase> {};

// start runs first so that k, v1 and v2 keep their activation values, and only the four row
// variables are overwritten.
TEST_P(PassRules, OnePassMovesTheFrameAndSetsTheState)
{
    const PassCase& c = GetParam();
    start();
    window.n = cell(c.n);
    window.m = cell(c.m);
    window.mm = cell(c.mm);
    window.l = cell(c.l);
    pass();
    EXPECT_TRUE(holds(window.l, c.lAfter)) << "l " << show(window.l);
    EXPECT_TRUE(holds(window.n, c.nAfter)) << "n " << show(window.n);
    EXPECT_TRUE(holds(window.m, c.mAfter)) << "m " << show(window.m);
    EXPECT_TRUE(holds(window.mm, c.mmAfter)) << "mm " << show(window.mm);
    // The picture must be the table entry at the new l, not only the number in l.
    EXPECT_EQ(shown(), c.lAfter);
}

// Traced rows: n -1 at l 5 goes back two to 3 and becomes backward running (n 1, m 1, mm 0). n 3
// at l 22 goes forward two and wraps to 0. A step of -2 or 2 from either running state only stops,
// leaving l unchanged. From a stopped or empty state it moves one entry and wraps at the ends.
INSTANTIATE_TEST_SUITE_P(
    Table, PassRules,
    testing::Values(
        PassCase{"RunBackwardGoesBackTwo", -1, empty, empty, 5, 3, 1, 1, 0},
        PassCase{"RunBackwardAtOneShows23", -1, 0, 1, 1, 23, 1, 1, 0},
        PassCase{"RunForwardGoesForwardTwo", 3, 1, 0, 5, 7, 1, 0, 1},
        PassCase{"RunForwardAt22ShowsZero", 3, empty, empty, 22, 0, 1, 0, 1},
        PassCase{"StepBackWhileRunningOnlyStops", -2, 1, 0, 9, 9, 0, 0, 0},
        PassCase{"StepBackWhileForwardOnlyStops", -2, 0, 1, 9, 9, 0, 0, 0},
        PassCase{"StepBackFromInitialRunAtZeroShows23", -2, empty, empty, 0, 23, 0, 0, 0},
        PassCase{"StepBackWhileStopped", -2, 0, 0, 9, 8, 0, 0, 0},
        PassCase{"StepForwardWhileRunningOnlyStops", 2, 0, 1, 23, 23, 0, 0, 0},
        PassCase{"StepForwardWhileBackwardOnlyStops", 2, 1, 0, 23, 23, 0, 0, 0},
        PassCase{"StepForwardFromInitialRunAtFiveShowsSix", 2, empty, empty, 5, 6, 0, 0, 0},
        PassCase{"StepForwardWhileStoppedWraps", 2, 0, 0, 23, 0, 0, 0, 0},
        PassCase{"StepForwardWithEverythingEmpty", 2, empty, empty, 4, 5, 0, 0, 0},
        PassCase{"BackwardRunning", 1, 1, 0, 0, 23, 1, 1, 0},
        PassCase{"ForwardRunning", 1, 0, 1, 23, 0, 1, 0, 1},
        PassCase{"InitialRunFirstPassShowsOne", 1, empty, empty, empty, 1, 1, empty, empty},
        PassCase{"StoppedStays", 0, 0, 0, 17, 17, 0, 0, 0},
        PassCase{"AllEmptyStays", empty, empty, empty, 12, 12, empty, empty, empty}),
    [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

// After start and one pass Picture1 shows entry 1. Each index past either end must raise subscript
// out of range with the index in the detail text.
TEST_F(PlaybackLoop, IndexOutsideTheTableRaisesAndShowsNothing)
{
    start();
    pass();
    for (int bad : {24, -1, 1000}) {
        window.l = bad;
        try {
            window.showFrame();
            ADD_FAILURE() << "no error for index " << bad;
        } catch (const ErrorRaised& error) {
            EXPECT_EQ(error.number, forms::errors::subscriptOutOfRange.number);
            EXPECT_NE(error.detail.find(std::to_string(bad)), std::string::npos) << error.detail;
        }
        // The error unwinds before the picture changes, so entry 1 stays shown.
        EXPECT_EQ(shown(), 1);
    }
}

// Random keys, clicks, movements and passes, with every invariant checked after each step.
TEST_F(PlaybackLoop, AnyInputKeepsTheInvariants)
{
    start();
    // A fixed seed makes a failing step number reproducible.
    std::mt19937 random(20261214);
    // 27 is left out, since pressing it ends the program, as the last test shows.
    const std::int16_t codes[] = {'-', '+', ',', '/', '*', '.', ' ', 'a', '0', 13, 8, 0, 200};
    // Values 0 to 2 send a key, 3 a click, 4 and 5 a movement, and 6 to 9 a pass, so about 40% of
    // steps are passes.
    std::uniform_int_distribution<int> action(0, 9), code(0, std::size(codes) - 1);
    // Both ranges reach past the area on each side, negative positions included.
    std::uniform_real_distribution<float> x(-20.0f, 40.0f), y(-30.0f, 60.0f);
    for (int step = 0; step < 200000; ++step) {
        switch (action(random)) {
        case 0: case 1: case 2: {
            std::int16_t c = codes[code(random)];
            window.Picture1_KeyPress(c);
            break;
        }
        case 3: window.Picture1_Click(); break;
        case 4: case 5: move(window, x(random), y(random)); break;
        default: pass(); break;
        }
        const forms::Variant& n = window.n;
        // The invariants are: l is empty or 0 to 23, m and mm are never both 1, n is one of -2 to
        // 3, n 0 means neither m nor mm is 1, and nm is empty, 0 or 1.
        ASSERT_TRUE(window.l.isEmpty() || (window.l >= 0 && window.l <= 23)) << "step " << step;
        ASSERT_FALSE(window.m == 1 && window.mm == 1) << "step " << step;
        ASSERT_TRUE(n == -2 || n == -1 || n == 0 || n == 1 || n == 2 || n == 3) << "step " << step;
        if (n == 0) {
            ASSERT_TRUE(window.m != 1 && window.mm != 1) << "step " << step;
        }
        ASSERT_TRUE(window.nm.isEmpty() || window.nm == 0 || window.nm == 1);
    }
}

// What handlers do during the 23 pumps of the fill, and what of it remains
// when the loop starts.
TEST_F(PlaybackLoop, CommandsAndPacesDuringTheFillAreOverwritten)
{
    // The key at pump 2 and the movement at pump 5 happen before setPlaybackState, which then
    // overwrites n and k.
    scriptedRuntime().onPump = [&](int pump) {
        if (pump == 2)
            press(window, ',');
        if (pump == 5)
            move(window, 3.0f, 4.0f);
    };
    start();
    EXPECT_TRUE(holds(window.n, 1));
    EXPECT_TRUE(window.k == 1000000);
    EXPECT_TRUE(window.m.isEmpty() && window.mm.isEmpty() && window.l.isEmpty());
}

// The key at pump 3 sets n to 3, and the click at pump 4 enters scrub mode, saving that 3 in n1.
// After activation resets n to 1, the first pass runs the initial run to 1. Leaving restores n 3,
// so the next pass goes forward two to 3 and sets mm, as in the RunForwardGoesForwardTwo row.
TEST_F(PlaybackLoop, OneClickDuringTheFillStartsInScrubModeInTheInitialRun)
{
    scriptedRuntime().onPump = [&](int pump) {
        if (pump == 3)
            press(window, ',');
        if (pump == 4)
            window.Picture1_Click();
        if (pump == 6)
            move(window, 2.0f, 7.5f);
    };
    start();
    EXPECT_TRUE(holds(window.nm, 1));
    EXPECT_TRUE(holds(window.n1, 3)); // the key's command, saved by the click
    EXPECT_TRUE(window.mm1.isEmpty() && window.m1.isEmpty());
    EXPECT_TRUE(window.yyy == 7.5f);  // a scrub movement's position stays
    EXPECT_TRUE(window.k == 1000000); // its pace and command do not
    EXPECT_TRUE(holds(window.n, 1));
    pass();
    EXPECT_EQ(shown(), 1); // initial run
    window.Picture1_Click(); // leaving puts the saved command back
    pass();
    EXPECT_EQ(shown(), 3);
    EXPECT_TRUE(holds(window.mm, 1));
}

// The click at pump 1 saves the still-empty variables and the click at pump 20 restores them, so
// the copies stay empty.
TEST_F(PlaybackLoop, TwoClicksDuringTheFillLeaveTheStateEmptyUntilTheLoopSetsIt)
{
    scriptedRuntime().onPump = [&](int pump) {
        if (pump == 1 || pump == 20)
            window.Picture1_Click();
    };
    start();
    EXPECT_TRUE(holds(window.nm, 0));
    EXPECT_TRUE(window.n1.isEmpty() && window.mm1.isEmpty() && window.m1.isEmpty());
    EXPECT_TRUE(holds(window.n, 1));
}

// The click at pump 10 saves the empty state. Clicking after two passes restores that all-empty
// state, which stays put like the AllEmptyStays row, and a '.' then steps from 2 to 3.
TEST_F(PlaybackLoop, ClickAfterAnOddCountDuringTheFillStopsWithEverythingEmpty)
{
    scriptedRuntime().onPump = [&](int pump) {
        if (pump == 10)
            window.Picture1_Click();
    };
    start();
    pass();
    pass();
    window.Picture1_Click();
    EXPECT_TRUE(window.n.isEmpty() && window.m.isEmpty() && window.mm.isEmpty());
    pass();
    EXPECT_EQ(shown(), 2); // stopped
    press(window, '.');
    pass();
    EXPECT_EQ(shown(), 3); // a step from the stopped state
}

// Escape, or a click followed by a double click, at pump 7 must throw ProgramEnded out of the
// fill. Entry 7 was stored before pump 7, so entry 8 is still null and setPlaybackState never
// runs.
TEST_F(PlaybackLoop, EndDuringTheFillStopsItWithEntryZeroShown)
{
    for (bool byDoubleClick : {false, true}) {
        // A new window each round keeps the first round's partly filled table from carrying over.
        Zivozada fresh;
        // FreshRuntime resets the count only when a test starts, so the second round resets it
        // here.
        scriptedRuntime().pumps = 0;
        scriptedRuntime().onPump = [&](int pump) {
            if (pump != 7)
                return;
            if (byDoubleClick) {
                fresh.Picture1_Click();
                fresh.Picture1_DblClick();
            } else {
                press(fresh, 27);
            }
        };
        EXPECT_THROW(fresh.fillFrameTable(), ProgramEnded);
        EXPECT_EQ(scriptedRuntime().pumps, 7);
        EXPECT_EQ(fresh.pictureBox("Picture1").picture(), fresh.frameTable()[0]);
        EXPECT_EQ(fresh.frameTable()[8], nullptr);
        EXPECT_TRUE(fresh.n.isEmpty());
    }
}

} // namespace
