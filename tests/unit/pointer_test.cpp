// The pointer: the scrub-mode toggle of Click and the two modes of MouseMove.
#include "scripted_runtime.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

// Pixel positions over the area, in its user scale (no border: 1003 x 768).
float userX(int px) { return static_cast<float>(px * 14.88283 / 1003); }
// Negative pixels and pixels past the size give positions outside the area, which the pace cases
// use.
float userY(int py) { return static_cast<float>(py * 29.84375 / 768); }

// A playback state before the first click; state also names the test instance.
struct ToggleCase {
    const char* state;
    Cell n, mm, m;
};

class ScrubToggle : public testing::TestWithParam<ToggleCase> {};

// Entering copies n, mm and m into n1, mm1 and m1 without changing them. Leaving puts the copies
// back and discards what changed in scrub mode. Neither click touches k, l or yyy.
TEST_P(ScrubToggle, EnteringSavesTheMotionStateAndLeavingPutsItBack)
{
    const ToggleCase& c = GetParam();
    Zivozada window;
    window.n = cell(c.n);
    window.mm = cell(c.mm);
    window.m = cell(c.m);
    window.k = 1234;
    window.l = 9;
    window.yyy = 4.5f;

    window.Picture1_Click();
    EXPECT_TRUE(holds(window.nm, 1));
    EXPECT_TRUE(holds(window.n1, c.n) && holds(window.mm1, c.mm) && holds(window.m1, c.m));
    EXPECT_TRUE(holds(window.n, c.n) && holds(window.mm, c.mm) && holds(window.m, c.m)) << "entering changed them";

    // Steps and keys in scrub mode are forgotten when it ends.
    window.n = -1;
    window.m = 1;
    window.mm = 0;
    window.Picture1_Click();
    EXPECT_TRUE(holds(window.nm, 0));
    EXPECT_TRUE(holds(window.n, c.n) && holds(window.mm, c.mm) && holds(window.m, c.m));
    EXPECT_TRUE(holds(window.n1, c.n) && holds(window.mm1, c.mm) && holds(window.m1, c.m)) << "copies cleared";
    EXPECT_TRUE(window.k == 1234 && window.l == 9 && window.yyy == 4.5f);
}

// The cases cover set, empty and pending-command (n 3) states.
INSTANTIATE_TEST_SUITE_P(ByPlaybackState, ScrubToggle,
                         testing::Values(ToggleCase{"InitialRun", 1, empty, empty},
                                         ToggleCase{"ForwardRunning", 1, 1, 0},
                                         ToggleCase{"BackwardRunning", 1, 0, 1}, ToggleCase{"Stopped", 0, 0, 0},
                                         ToggleCase{"StoppedEmpty", empty, empty, empty},
                                         ToggleCase{"CommandPending", 3, empty, empty}),
                         [](const auto& info) { return std::string(info.param.state); });

// nm goes empty, 1, 0, 1, 0, 1. Only entering clicks save n, so at click 3 n1 still holds the 2
// saved at click 2.
TEST(ScrubToggleMode, RunsEmptyOneZeroOneAndSavesOnlyOnEntering)
{
    Zivozada window;
    const Cell expected[] = {1, 0, 1, 0, 1};
    for (int click = 0; click < 5; ++click) {
        window.n = click; // a different motion state at each click
        window.Picture1_Click();
        EXPECT_TRUE(holds(window.nm, expected[click])) << "click " << click;
        const int lastEntry = click % 2 == 0 ? click : click - 1;
        EXPECT_TRUE(holds(window.n1, lastEntry)) << "click " << click;
    }
}

// startAt(4) runs four initial-run passes, so each test begins at frame 4.
class PointerInLoop : public WindowInLoop {
protected:
    void SetUp() override { startAt(4); }
};

// A scrub movement whose y is lower than or level with yyy steps forward one, and a higher y steps
// back one. Passes without a movement do not step, and of several movements before one pass only
// the last counts.
TEST_F(PointerInLoop, ScrubMovementsStepDownOrLevelForwardAndUpBack)
{
    window.Picture1_Click();
    // An empty yyy reads as zero, so y 10 counts as downward.
    move(window, 5.0f, 10.0f); // first ever: compared with an empty yyy
    passes(1);
    EXPECT_EQ(frame(), 5);
    EXPECT_TRUE(window.k.kind() == forms::Variant::Kind::Integer && window.k == 10000);
    passes(3);
    EXPECT_EQ(frame(), 5); // stopped between movements
    move(window, 9.0f, 10.0f); // sideways
    passes(1);
    EXPECT_EQ(frame(), 6);
    move(window, 9.0f, 9.5f); // up
    passes(1);
    EXPECT_EQ(frame(), 5);
    move(window, 1.0f, 8.0f); // up, then down again within one pump: the last one counts
    move(window, 1.0f, 8.5f);
    passes(1);
    EXPECT_EQ(frame(), 6);
    EXPECT_TRUE(window.yyy.kind() == forms::Variant::Kind::Single && window.yyy == 8.5f);
}

TEST_F(PointerInLoop, FirstScrubMovementAboveThePictureStepsBack)
{
    window.Picture1_Click();
    move(window, 3.0f, -0.5f);
    passes(1);
    EXPECT_EQ(frame(), 3);
}

// A normal-mode movement leaves yyy at 12, so the next scrub movement at 6 counts as upward and
// steps back from 5 to 4.
TEST_F(PointerInLoop, ReEnteringComparesWithTheLastScrubPosition)
{
    window.Picture1_Click();
    move(window, 1.0f, 12.0f);
    passes(1);
    EXPECT_EQ(frame(), 5);
    window.Picture1_Click();
    move(window, 1.0f, 3.0f); // normal mode: pace only
    EXPECT_TRUE(window.yyy == 12.0f);
    window.Picture1_Click();
    move(window, 1.0f, 6.0f); // downward from 3.0, but above 12.0
    passes(1);
    EXPECT_EQ(frame(), 4);
}

// The ',' command moves two (4 to 6) and then runs forward one per pass. In scrub mode the first
// movement only stops at 7 and the next downward one steps to 8. Leaving restores forward running,
// giving 10 after two passes.
TEST_F(PointerInLoop, FirstScrubMovementWhileRunningOnlyStops)
{
    press(window, ',');
    passes(1);
    EXPECT_EQ(frame(), 6);
    window.Picture1_Click();
    passes(1);
    EXPECT_EQ(frame(), 7); // still running in scrub mode
    move(window, 1.0f, 1.0f);
    passes(1);
    EXPECT_EQ(frame(), 7);
    move(window, 1.0f, 2.0f);
    passes(1);
    EXPECT_EQ(frame(), 8);
    window.Picture1_Click(); // back to forward running
    passes(2);
    EXPECT_EQ(frame(), 10);
    EXPECT_TRUE(window.k == 10000); // the scrub pace stays until a normal movement
}

// The click leaves scrub mode and restores the n 1 saved on entering, so the pass continues the
// initial run from 4 to 5.
TEST_F(PointerInLoop, MovementThenClickInOnePumpMakesNoStep)
{
    window.Picture1_Click();
    move(window, 1.0f, 1.0f);
    window.Picture1_Click();
    passes(1);
    EXPECT_EQ(frame(), 5); // the restored initial run, not a step
    EXPECT_TRUE(holds(window.n, 1));
}

// Entering saves the pending command 3 while n keeps it, so the pass moves two (4 to 6). Leaving
// restores it, so the next pass moves two again (6 to 8).
TEST_F(PointerInLoop, KeyThenClickInOnePumpSavesTheCommand)
{
    press(window, ',');
    window.Picture1_Click();
    passes(1); // carried out in scrub mode
    EXPECT_EQ(frame(), 6);
    window.Picture1_Click(); // and again after leaving
    passes(1);
    EXPECT_EQ(frame(), 8);
}

// With n 3, so not in scrub mode, the test expects a movement to store x times 30 times y in k as
// a Single, leaving n and yyy untouched.
TEST(PointerPace, NormalModeStoresXTimes30TimesYRoundedOnceToSingle)
{
    struct PaceCase {
        const char* where;
        float x, y;
    };
    const PaceCase cases[] = {
        {"top left corner", 0.0f, 0.0f},
        {"top edge", userX(500), 0.0f},
        {"left edge", 0.0f, userY(300)},
        {"bottom right of the window", userX(1002), userY(599)},
        {"bottom right of the whole area", userX(1002), userY(767)},
        {"left of the area", userX(-40), userY(100)},
        {"above the area", userX(40), userY(-100)},
        {"above and left", userX(-40), userY(-100)},
        {"far right and below", userX(2000), userY(1500)},
        {"one pixel in", userX(1), userY(29)},
    };
    for (const PaceCase& c : cases) {
        Zivozada window;
        window.n = 3;
        float x = c.x, y = c.y;
        std::int16_t button = 1, shift = 0;
        window.Picture1_MouseMove(button, shift, x, y);
        // All multiplications are done in double, then narrowed to float once.
        const float expected = static_cast<float>(static_cast<double>(c.x) * 30.0 * static_cast<double>(c.y));
        EXPECT_TRUE(window.k.kind() == forms::Variant::Kind::Single) << c.where;
        EXPECT_EQ(window.k.toDouble(), static_cast<double>(expected)) << c.where;
        EXPECT_TRUE(holds(window.n, 3) && window.yyy.isEmpty()) << c.where;
    }
    // Sign and size where they matter to the pace.
    Zivozada window;
    // The bottom right of the window gives roughly 10400. A negative x gives a negative pace, and
    // negative x and y together give a positive one.
    move(window, userX(1002), userY(599));
    EXPECT_NEAR(window.k.toDouble(), 10400, 50); // the slowest pace over the window
    move(window, userX(-40), userY(100));
    EXPECT_LT(window.k.toDouble(), 0);
    move(window, userX(-40), userY(-100));
    EXPECT_GT(window.k.toDouble(), 0);
}

TEST(PointerPace, ProductIsRoundedOnceNotAfterEachMultiplication)
{
    // A case where rounding after each single-precision step gives another float.
    const float x = userX(1), y = userY(29);
    // volatile forces the partial product into a float, so this path rounds twice.
    const volatile float partial = x * 30.0f;
    const float twice = partial * y;
    const float once = static_cast<float>(static_cast<double>(x) * 30.0 * static_cast<double>(y));
    // This guard proves the chosen pixel actually tells the two roundings apart.
    ASSERT_NE(twice, once);
    Zivozada window;
    move(window, x, y);
    EXPECT_EQ(window.k.toDouble(), static_cast<double>(once));
}

// Products beyond float range raise overflow, and infinity times zero raises invalid floating
// point operation. k keeps 77 because the error unwinds before the store.
TEST(PointerPace, FloatingPointFaultRaisesAndKeepsThePace)
{
    struct FaultCase {
        float x, y;
        int error;
    };
    const FaultCase cases[] = {
        {FLT_MAX, FLT_MAX, forms::errors::overflow.number},
        {-FLT_MAX, 1e10f, forms::errors::overflow.number},
        {INFINITY, 0.0f, forms::errors::invalidFloatingPointOperation.number},
    };
    for (const FaultCase& c : cases) {
        Zivozada window;
        window.k = 77;
        try {
            move(window, c.x, c.y);
            ADD_FAILURE() << "no error for " << c.x << " x " << c.y;
        } catch (const ErrorRaised& error) {
            EXPECT_EQ(error.number, c.error) << c.x << " x " << c.y;
        }
        EXPECT_TRUE(window.k == 77);
    }
}

} // namespace
