// Typed characters drive the loop: run forward or backward, stop and step,
// quit. The traced build shows which pass a key took effect in; screenshots
// show that the screen follows.
#include "e2e_fixture.h"

#include <X11/keysym.h>


namespace e2e {
namespace {

// ---------------------------------------------------------------- run keys

struct RunCase {
    // Becomes the instance's test name through the instantiation lambda, so it has to be a valid
    // gtest name: letters, digits and underscores.
    const char* name;
    // The state enterMotion() puts the program in before the key is typed.
    Motion from;
    XKeySym key;
    int direction; // +1 forward, -1 backward
    // Test lists name the case rather than dump its bytes.
    friend void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }
};

class RunKeys : public E2eTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunKeys, FirstPassMovesTwoFramesThenOneAPassAndTheScreenFollows)
{
    const RunCase& c = GetParam();
    start(Build::Traced);
    enterMotion(c.from);
    // Only passes logged after this point can count as the key's effect.
    const std::size_t from = passCount();
    type(c.key);
    const int dir = c.direction;
    // A forward run shows as mm=1 with m=0, and a backward run the other way round. The first pass
    // after `from` with that pair is the one in which the key took effect.
    const std::size_t applied = waitForPass(
        [dir](const Pass& p) { return dir > 0 ? p.mm == 1 && p.m == 0 : p.m == 1 && p.mm == 0; }, from,
        "the run command took effect");
    // Asserted because pass(applied - 1) is read next, and index 0 would wrap around.
    ASSERT_GT(applied, 0u);
    // The pass that takes the key jumps two frames; going forward from frame 5 it shows frame 7,
    // and loopStep(5, 7) gives 2.
    EXPECT_EQ(loopStep(frameOf(pass(applied - 1)), frameOf(pass(applied))), 2 * dir) << pass(applied).text;
    // Returns once pass applied + 5 exists, so the loop below can read it.
    waitForPass([](const Pass&) { return true; }, applied + 5, "five more passes");
    for (std::size_t i = applied + 1; i <= applied + 5; ++i)
        EXPECT_EQ(loopStep(frameOf(pass(i - 1)), frameOf(pass(i))), dir) << pass(i).text;

    // Four screenshots give three consecutive pairs to check.
    const std::vector<int> seen = watchFrames(3);
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        // A screenshot on a busy machine may miss frames, never the direction.
        EXPECT_GT(loopStep(seen[i - 1], seen[i]) * dir, 0) << seen[i - 1] << " -> " << seen[i];
    }
}

// The lambda names each instance after its case, for example
// RunKeys.FirstPass.../CommaInInitialRun.
INSTANTIATE_TEST_SUITE_P(
    , RunKeys,
    ::testing::Values(RunCase{"CommaInInitialRun", Motion::InitialRun, XK_comma, +1},
                      RunCase{"PlusInInitialRun", Motion::InitialRun, XK_plus, +1},
                      RunCase{"KeypadPlusInInitialRun", Motion::InitialRun, XK_KP_Add, +1},
                      RunCase{"CommaWhenStopped", Motion::Stopped, XK_comma, +1},
                      RunCase{"CommaWhenRunningBackward", Motion::Backward, XK_comma, +1},
                      RunCase{"MinusInInitialRun", Motion::InitialRun, XK_minus, -1},
                      RunCase{"KeypadMinusInInitialRun", Motion::InitialRun, XK_KP_Subtract, -1},
                      RunCase{"MinusWhenRunningForward", Motion::Forward, XK_minus, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ stop and step keys

struct StopCase {
    const char* name;
    Motion from;
    XKeySym key;
    int firstStep; // the press that stops
    int nextStep;  // each press once stopped
    // Test lists name the case rather than dump its bytes.
    friend void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }
};

class StopKeys : public E2eTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopKeys, StopThenStepOneFramePerPress)
{
    const StopCase& c = GetParam();
    start(Build::Traced);
    enterMotion(c.from);
    // Not const because each press in the loop below measures from a new count.
    std::size_t from = passCount();
    type(c.key);
    // n=0 in a pass marks the loop as stopped.
    const std::size_t stopped = waitForPass([](const Pass& p) { return p.n == 0; }, from, "it stopped");
    ASSERT_GT(stopped, 0u);
    // firstStep is 0 when the stopping press does not move the frame, for example from frame 7 to
    // frame 7.
    EXPECT_EQ(loopStep(frameOf(pass(stopped - 1)), frameOf(pass(stopped))), c.firstStep) << pass(stopped).text;
    int frame = frameOf(pass(stopped));

    // These are the second and third presses; the one that stopped was the first, hence press + 1
    // in the trace label.
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE("press " + std::to_string(press + 1));
        waitForPass([](const Pass&) { return true; }, stopped + 3, "it stays");
        // The last logged pass still shows the frame the previous press left, so passes without a
        // key do not step.
        EXPECT_EQ(frameOf(pass(passCount() - 1)), frame) << "moved while stopped";
        from = passCount();
        type(c.key);
        const std::size_t moved =
            waitForPass([frame](const Pass& p) { return frameOf(p) != frame; }, from, "the key stepped");
        EXPECT_EQ(loopStep(frame, frameOf(pass(moved))), c.nextStep);
        // Stepping must not restart the run.
        EXPECT_EQ(pass(moved).n, 0);
        frame = frameOf(pass(moved));
    }
    // Three more passes with no key, then the same frame must show in the trace and on the screen.
    waitForPass([](const Pass&) { return true; }, passCount() + 3, "it stays");
    EXPECT_EQ(frameOf(pass(passCount() - 1)), frame);
    // The screenshot must come to show the frame the trace reports.
    EXPECT_EQ(waitForShownFrame([frame](int shown) { return shown == frame; }), frame);
}

INSTANTIATE_TEST_SUITE_P(
    , StopKeys,
    ::testing::Values(
        // In the initial run the first press already steps.
        StopCase{"PeriodInInitialRun", Motion::InitialRun, XK_period, +1, +1},
        StopCase{"SlashInInitialRun", Motion::InitialRun, XK_slash, -1, -1},
        StopCase{"SpaceInInitialRun", Motion::InitialRun, XK_space, +1, +1},
        // After a run command the first press only stops.
        StopCase{"PeriodRunningForward", Motion::Forward, XK_period, 0, +1},
        StopCase{"SlashRunningForward", Motion::Forward, XK_slash, 0, -1},
        StopCase{"PeriodRunningBackward", Motion::Backward, XK_period, 0, +1},
        StopCase{"SlashRunningBackward", Motion::Backward, XK_slash, 0, -1},
        StopCase{"AsteriskRunningForward", Motion::Forward, XK_asterisk, 0, +1},
        StopCase{"SpaceRunningForward", Motion::Forward, XK_space, 0, +1},
        StopCase{"KeypadAsteriskRunningForward", Motion::Forward, XK_KP_Multiply, 0, +1},
        StopCase{"KeypadPeriodRunningForward", Motion::Forward, XK_KP_Decimal, 0, +1},
        StopCase{"KeypadSlashRunningBackward", Motion::Backward, XK_KP_Divide, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------- keys that do nothing

using OtherKeys = E2eTest;

TEST_F(OtherKeys, LeaveTheRunAsItWas)
{
    start(Build::Traced);
    // A forward run moves +1 each pass, so any effect of a key shows as a different step or flag.
    enterMotion(Motion::Forward);
    // Neighbours of the command keys, their shifted and unshifted twins, and
    // keys that type control characters or nothing.
    const std::pair<const char*, XKeySym> keys[] = {
        {"a", XK_a},         {"Q", XK_Q},          {"5", XK_5},         {"=", XK_equal},
        {"8", XK_8},         {"?", XK_question},   {"<", XK_less},      {">", XK_greater},
        {"_", XK_underscore}, {"Return", XK_Return}, {"Tab", XK_Tab},   {"BackSpace", XK_BackSpace},
        {"Left", XK_Left},   {"F1", XK_F1},
    };
    for (const auto& [name, keysym] : keys) {
        SCOPED_TRACE(name);
        const std::size_t from = passCount();
        type(keysym);
        // Waits for pass from + 5 so the checks below can read passes from through from + 5.
        waitForPass([](const Pass&) { return true; }, from + 5, "five passes after the key");
        for (std::size_t i = from; i <= from + 5; ++i) {
            const Pass& p = pass(i);
            // The flags a forward run keeps: n=1, m=0, mm=1, and nm empty or 0, since Pass::value
            // reads empty as 0.
            EXPECT_TRUE(p.n == 1 && p.m == 0 && p.mm == 1 && Pass::value(p.nm) == 0) << p.text;
            EXPECT_EQ(loopStep(frameOf(pass(i - 1)), frameOf(p)), 1) << p.text;
        }
    }
}

// ------------------------------------------------------------------ quitting

struct QuitCase {
    const char* name;
    std::optional<Motion> motion; // none: while the frame table is filled
    // Test lists name the case rather than dump its bytes.
    friend void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }
};

class Quit : public E2eTest, public ::testing::WithParamInterface<QuitCase> {
protected:
    // A case without a motion tests quitting while the frame table is still being filled.
    bool duringFill() const { return !GetParam().motion; }

    // Puts the program in the case's state; with the pointer over the picture
    // when `pointerOver`, as a double-click needs.
    void prepare(bool pointerOver)
    {
        if (duringFill()) {
            RunOptions held;
            // Keeps the traced program in its first pump with frame 0 shown, so the quit input
            // arrives while the fill is still held.
            held.holdInFill = true;
            start(Build::Traced, held);
            // Searching from index 0, any pass at all shows that the held pump has been reached.
            waitForPass([](const Pass&) { return true; }, 0, "the fill pumps");
            EXPECT_EQ(waitForShownFrame([](int) { return true; }), 0) << "the fill shows frame 0";
        } else {
            start(Build::Traced);
            enterMotion(*GetParam().motion);
        }
        if (pointerOver)
            moveTo({500, 300});
    }

    void expectCleanExit()
    {
        // The program must exit normally with code 0 and leave no "error" on stderr.
        const ExitStatus status = waitForExit();
        EXPECT_TRUE(status.exited() && status.code() == 0) << status.describe();
        EXPECT_EQ(run_->errors().find("error"), std::string::npos) << run_->errors();
        if (duringFill()) {
            // The count is dropped; the call comes before passes(), which returns only lines
            // already polled.
            passCount();
            // In a fill case, n must never have been set, so no pass is looping.
            for (const Pass& p : run_->trace().passes())
                EXPECT_FALSE(p.looping()) << "the playback state was set: " << p.text;
        }
    }
};

using EscapeKey = Quit;
using DoubleClick = Quit;

TEST_P(EscapeKey, EndsTheProgramWithStatusZero)
{
    ASSERT_NO_FATAL_FAILURE(prepare(false));
    type(XK_Escape);
    expectCleanExit();
}

TEST_P(DoubleClick, EndsTheProgramWithStatusZero)
{
    ASSERT_NO_FATAL_FAILURE(prepare(true));
    doubleClick();
    expectCleanExit();
}

// Shared by both quit suites, so their instances are named after the case.
const auto quitName = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(, EscapeKey,
                         ::testing::Values(QuitCase{"DuringTheFill", std::nullopt},
                                           QuitCase{"SlowStart", Motion::InitialRun},
                                           QuitCase{"RunningForward", Motion::Forward},
                                           QuitCase{"RunningBackward", Motion::Backward},
                                           QuitCase{"Stopped", Motion::Stopped}, QuitCase{"Scrub", Motion::Scrub}),
                         quitName);

INSTANTIATE_TEST_SUITE_P(, DoubleClick,
                         ::testing::Values(QuitCase{"DuringTheFill", std::nullopt},
                                           QuitCase{"SlowStart", Motion::InitialRun},
                                           QuitCase{"RunningForward", Motion::Forward},
                                           QuitCase{"Stopped", Motion::Stopped}, QuitCase{"Scrub", Motion::Scrub}),
                         quitName);

} // namespace
} // namespace e2e
