// The pointer over the picture: its place sets the pace; a click toggles scrub
// mode, in which each movement steps one frame.
#include "e2e_fixture.h"

#include <X11/keysym.h>


namespace e2e {
namespace {

// ------------------------------------------------------------------ scrubbing

struct ScrubCase {
    const char* name;
    Motion before; // Forward or Backward: the state a second click puts back
    // Test lists name the case rather than dump its bytes.
    friend void PrintTo(const ScrubCase& c, std::ostream* out) { *out << c.name; }
};

class Scrubbing : public E2eTest {
protected:
    // Moves the pointer once and waits for the pass that handled it: the loop
    // merges movements queued within one pass, so they go one at a time.
    void moveAndExpectStep(QPoint to, int expectedStep)
    {
        const int before = frameOf(pass(passCount() - 1));
        const std::size_t from = passCount();
        moveTo(to);
        // A run that stops does so in the pass that handled the movement.
        const std::size_t handled =
            expectedStep == 0
                ? waitForPass([](const Pass& p) { return p.n == 0; }, from, "the movement stopped the loop")
                : waitForPass([before](const Pass& p) { return frameOf(p) != before; }, from, "the movement stepped");
        EXPECT_EQ(loopStep(frameOf(pass(handled - 1)), frameOf(pass(handled))), expectedStep) << pass(handled).text;
        // One step per movement: nothing moves until the next one.
        waitForPass([](const Pass&) { return true; }, handled + 5, "five more passes");
        for (std::size_t i = handled; i <= handled + 5; ++i)
            EXPECT_TRUE(pass(i).n == 0 && frameOf(pass(i)) == frameOf(pass(handled))) << pass(i).text;
        const int frame = frameOf(pass(handled));
        EXPECT_EQ(waitForShownFrame([frame](int shown) { return shown == frame; }), frame);
    }
};

class Scrub : public Scrubbing, public ::testing::WithParamInterface<ScrubCase> {};

TEST_P(Scrub, MovementsStepOneFrameEachAndASecondClickResumesTheRun)
{
    const Motion before = GetParam().before;
    start(Build::Traced);
    moveTo({500, 100});
    enterMotion(before);
    std::size_t from = passCount();
    click();
    waitForPass([](const Pass& p) { return p.nm == 1; }, from, "scrub mode is on");

    // The first movement stops the run without a step: it was running after a command.
    moveAndExpectStep({500, 150}, 0);
    moveAndExpectStep({500, 250}, +1); // down
    moveAndExpectStep({700, 250}, +1); // sideways
    moveAndExpectStep({700, 150}, -1); // up
    moveAndExpectStep({300, 40}, -1);  // up and left
    moveAndExpectStep({300, 590}, +1); // down to the bottom edge

    from = passCount();
    click();
    const bool forward = before == Motion::Forward;
    const std::size_t resumed = waitForPass(
        [forward](const Pass& p) { return Pass::value(p.nm) == 0 && (forward ? p.mm == 1 : p.m == 1) && p.n == 1; },
        from, "the run was put back");
    waitForPass([](const Pass&) { return true; }, resumed + 5, "five more passes");
    for (std::size_t i = resumed + 1; i <= resumed + 5; ++i)
        EXPECT_EQ(loopStep(frameOf(pass(i - 1)), frameOf(pass(i))), forward ? 1 : -1) << pass(i).text;
}

INSTANTIATE_TEST_SUITE_P(, Scrub,
                         ::testing::Values(ScrubCase{"RunningForward", Motion::Forward},
                                           ScrubCase{"RunningBackward", Motion::Backward}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scrubbing, FirstScrubMovementEverStepsForwardEvenUpward)
{
    start(Build::Traced);
    moveTo({500, 400});
    enterMotion(Motion::Stopped);
    const std::size_t from = passCount();
    click();
    waitForPass([](const Pass& p) { return p.nm == 1; }, from, "scrub mode is on");
    // No earlier scrub movement to compare with: upward still counts as forward.
    moveAndExpectStep({500, 300}, +1);
    moveAndExpectStep({500, 200}, -1);
}

// --------------------------------------------------------------------- pace

using Pointer = E2eTest;

// The pace is X * 30 * Y in the picture's user scale, with X = p * 14.88283 /
// 1003 and Y = q * 29.84375 / 768 for the pixel (p, q), each a float: worked
// out by hand here. How fast each pace runs is the benchmarks' to say.
TEST_F(Pointer, ItsPlaceOverThePictureSetsThePace)
{
    start(Build::Traced);
    const std::size_t looping = waitForPass([](const Pass& p) { return p.looping(); }, 0, "the loop runs");
    EXPECT_EQ(Pass::value(pass(looping).k), 1000000) << "the slow start's pace";

    struct Place {
        QPoint pixel;
        double pace;
    };
    const Place places[] = {
        {{2, 2}, 0.069192335},      // by the top left corner: almost no wait
        {{0, 300}, 0},              // the left edge
        {{501, 300}, 2599.9021},    // the centre
        {{501, 0}, 0},              // the top edge
        {{1000, 597}, 10326.9561},  // by the bottom right corner
        {{1002, 599}, 10382.2754},  // the last pixel of the window
    };
    for (const Place& place : places) {
        SCOPED_TRACE("pointer at " + std::to_string(place.pixel.x()) + "," + std::to_string(place.pixel.y()));
        const double paceBefore = Pass::value(pass(passCount() - 1).k);
        const std::size_t from = passCount();
        moveTo(place.pixel);
        const std::size_t moved = waitForPass(
            [paceBefore](const Pass& p) { return Pass::value(p.k) != paceBefore; }, from, "the pace changed");
        EXPECT_NEAR(Pass::value(pass(moved).k), place.pace, place.pace * 1e-7) << pass(moved).text;
        EXPECT_EQ(pass(moved).n, 1) << "the pace changes, not the motion";
    }
}

} // namespace
} // namespace e2e
