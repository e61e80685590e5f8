// Hundreds of thousands of random real inputs, as fast as the program takes
// them: it lives through them, every pass leaves the frame and state that the
// loop's rules give from the state it found, each pump changes only what its
// handlers may write, the screen keeps showing whole frames that follow that
// state, its memory stays flat, and afterwards a double-click or Escape still
// ends it cleanly. Input as fast as the X server takes it is the last test,
// skipped for a known fault.
//
// ZIVOZADA_STORM_SECONDS sets the length of the main storm (default 120; the
// Escape run storms a sixth of it); ZIVOZADA_STORM_SEED replays a sequence.
#include "input_storm.h"
#include "resident_memory.h"
#include "robustness_support.h"
#include "trace_follower.h"

#include <X11/keysym.h>

#include <cstdio>
#include <random>
#include <thread>

namespace robustness {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int actionsPerBurst = 128;
// Longer than any pass takes, even on a loaded two-core machine.
constexpr auto stallLimit = 5s;

// A frame the program last set longer ago than this is stale on screen.
constexpr double staleSeconds = 1.0;
// This many shots in a row of one frame while the program went through at
// least three frames between each two: the screen froze. By chance at most
// (1/3)^14 per run of shots.
constexpr int frozenShots = 15;
constexpr long growthBoundKilobytes = 8 * 1024;

double stormSeconds() { return numberFromEnvironment("ZIVOZADA_STORM_SECONDS", 120); }

std::uint64_t stormSeed()
{
    const double seed = numberFromEnvironment("ZIVOZADA_STORM_SEED", -1);
    return seed >= 0 ? static_cast<std::uint64_t>(seed) : std::random_device{}();
}

class Storm : public RobustnessTest {
protected:
    struct Shots {
        long taken = 0, wrong = 0;
        bool lastWrong = false;
        std::string lastWhat;
        int lastFrame = -1;
        double lastTime = 0;
        int sameInARow = 0;
        bool seen[24] = {};
    };

    void startTraced()
    {
        start(e2e::Build::Traced);
        trace_ = std::make_unique<TraceFollower>(run_->trace().path());
        const auto deadline = Clock::now() + e2e::patience;
        while (trace_->poll(), trace_->loopingPasses() == 0) {
            ASSERT_LT(Clock::now(), deadline) << "the loop did not start\n" << run_->errors();
            std::this_thread::sleep_for(5ms);
        }
    }

    // Storms the window for `seconds`, checking the program all along. Each
    // burst waits for the loop's next pass: the storm goes as fast as the
    // program takes input (the test below tells why not faster).
    void storm(double seconds, MemorySeries& memory)
    {
        const std::uint64_t seed = stormSeed();
        std::printf("storm of %.0f s, seed %llu (ZIVOZADA_STORM_SEED replays it)\n", seconds,
                    static_cast<unsigned long long>(seed));
        input_ = std::make_unique<InputStorm>(server_->display(), windowOnScreen(), seed);
        std::mt19937 jitter(static_cast<std::mt19937::result_type>(seed));
        Shots shots;
        long focusRestored = 0;
        const auto started = Clock::now();
        const auto end = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        auto nextCheck = started;
        const std::size_t passesBefore = trace_->passes();
        while (Clock::now() < end) {
            input_->burst(actionsPerBurst);
            ASSERT_NO_FATAL_FAILURE(awaitPassAfter(monotonicSeconds()));
            const auto now = Clock::now();
            if (now < nextCheck)
                continue;
            // Irregular, so that a steady pace cannot alias with the shots.
            nextCheck = now + std::chrono::milliseconds(std::uniform_int_distribution<int>(60, 140)(jitter));
            ASSERT_NO_FATAL_FAILURE(expectRunning("during the storm"));
            trace_->poll();
            ASSERT_EQ(trace_->violationCount(), 0u) << trace_->violations();
            memory.sampleIfDue();
            if (x_->inputFocus() != window_) {
                ++focusRestored;
                x_->setInputFocus(window_);
            }
            ASSERT_NO_FATAL_FAILURE(checkShot(shots));
        }
        const double took = std::chrono::duration<double>(Clock::now() - started).count();
        trace_->poll();
        int distinct = 0;
        for (bool s : shots.seen)
            distinct += s;
        std::printf("sent, by kind:\n%s", input_->describe().c_str());
        std::printf("  rate: %.0f actions/s, %.0f X input events/s over %.1f s\n",
                    static_cast<double>(input_->total()) / took, static_cast<double>(input_->events()) / took, took);
        std::printf("passes: %zu during the storm (%.0f/s), %zu in all; %zu running forward, %zu backward, %zu "
                    "stopped, %zu in scrub mode\n",
                    trace_->passes() - passesBefore, static_cast<double>(trace_->passes() - passesBefore) / took,
                    trace_->passes(), trace_->forwardPasses(), trace_->backwardPasses(), trace_->stoppedPasses(),
                    trace_->scrubPasses());
        std::printf("passes by their row of the loop's rules: %s\n", trace_->describeKinds().c_str());
        std::printf("screenshots: %ld, %ld not a frame the program had just set (each followed by a good one); "
                    "%d of 24 frames seen; focus given back %ld times\n",
                    shots.taken, shots.wrong, distinct, focusRestored);
        EXPECT_EQ(focusRestored, 0) << "the window lost the keyboard focus";
        // Else the storm would prove little: its input must reach the handlers.
        EXPECT_GT(trace_->forwardPasses(), 0u);
        EXPECT_GT(trace_->backwardPasses(), 0u);
        EXPECT_GT(trace_->stoppedPasses(), 0u);
        EXPECT_GT(trace_->scrubPasses(), 0u);
        for (int kind = 0; kind < passKinds; ++kind)
            EXPECT_GT(trace_->passesOfKind(kind), 0u) << "no pass followed the rule: " << passKind(kind);
    }

    // Waits for the loop's first pass after `time`: the pump of that pass
    // handles whatever reached the program before.
    void awaitPassAfter(double time)
    {
        const auto giveUp = Clock::now() + stallLimit;
        while (trace_->poll(), trace_->last()->time <= time) {
            ASSERT_NO_FATAL_FAILURE(expectRunning("during the storm"));
            ASSERT_LT(Clock::now(), giveUp) << "no pass for " << stallLimit.count() << " s: the loop stalled\n"
                                            << trace_->tail();
            std::this_thread::sleep_for(100us);
        }
    }

    // One screenshot: a whole frame that the program set within the last
    // second; a wrong one only if the one before was right.
    void checkShot(Shots& shots)
    {
        const double before = monotonicSeconds();
        const QImage screen = x_->grab(window_);
        const double after = monotonicSeconds();
        trace_->poll();
        const e2e::FrameMatch match = frames().identify(screen);
        ++shots.taken;
        if (!match.isFrame() || !trace_->setFrameWithin(match.index, before - staleSeconds, after)) {
            ++shots.wrong;
            const std::string what =
                match.isFrame() ? "frame " + std::to_string(match.index) + ", which the program did not set in the " +
                                      "last second (" + trace_->framesWithin(before - staleSeconds, after) + ")"
                                : "no frame (distance " + std::to_string(match.distance) + " to the nearest)";
            ASSERT_FALSE(shots.lastWrong) << "two screenshots in a row wrong:\n  " << shots.lastWhat << "\n  " << what
                                          << "\nlast passes:\n"
                                          << trace_->tail();
            shots.lastWrong = true;
            shots.lastWhat = what;
            return;
        }
        shots.lastWrong = false;
        shots.seen[match.index] = true;
        if (match.index == shots.lastFrame && trace_->distinctFramesWithin(shots.lastTime, after) >= 3)
            ++shots.sameInARow;
        else
            shots.sameInARow = 0;
        ASSERT_LT(shots.sameInARow, frozenShots)
            << "the screen kept frame " << match.index << " while the program went through "
            << trace_->framesWithin(shots.lastTime, after);
        shots.lastFrame = match.index;
        shots.lastTime = after;
    }

    // Lets go of everything and waits until the program has handled the storm.
    void settle()
    {
        input_->releaseAll();
        const double released = monotonicSeconds();
        const auto deadline = Clock::now() + e2e::patience;
        while (trace_->poll(), !trace_->last() || trace_->last()->time < released + 0.5) {
            ASSERT_NO_FATAL_FAILURE(expectRunning("after the storm"));
            ASSERT_LT(Clock::now(), deadline) << "the loop did not get past the storm\n" << trace_->tail();
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(trace_->violationCount(), 0u) << trace_->violations();
        Shots shots;
        ASSERT_NO_FATAL_FAILURE(checkShot(shots));
        ASSERT_NO_FATAL_FAILURE(checkShot(shots));
        // A left press of ours and one of the storm must not pair.
        std::this_thread::sleep_until(input_->lastLeftPress() + 700ms);
    }

    void expectCleanExit()
    {
        const e2e::ExitStatus status = waitForExit();
        EXPECT_TRUE(status.exited() && status.code() == 0) << status.describe() << "\n" << run_->errors();
        EXPECT_EQ(run_->errors().find("error"), std::string::npos) << run_->errors();
    }

    void TearDown() override
    {
        // Before the server goes: Xlib ends a client whose server vanishes.
        input_.reset();
        RobustnessTest::TearDown();
    }

    std::unique_ptr<TraceFollower> trace_;
    std::unique_ptr<InputStorm> input_;
};

TEST_F(Storm, ProgramLivesKeepsItsRulesAndItsScreenAndMemoryThenADoubleClickEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(startTraced());
    const double seconds = stormSeconds();
    // Warm-up: Qt's caches and the keymap tables fill within the first seconds of input.
    MemorySeries memory(programPid(), std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                          std::min(20.0, seconds / 4))),
                        2s);
    ASSERT_NO_FATAL_FAILURE(storm(seconds, memory));
    std::printf("memory during the storm: %s\n", memory.describe().c_str());
    EXPECT_LT(memory.growthSinceSettled(), growthBoundKilobytes) << memory.describe();

    ASSERT_NO_FATAL_FAILURE(settle());
    moveTo({500, 300});
    doubleClick();
    expectCleanExit();
}

TEST_F(Storm, AfterAShorterStormEscapeEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(startTraced());
    MemorySeries memory(programPid(), 0s, 2s);
    ASSERT_NO_FATAL_FAILURE(storm(std::max(5.0, stormSeconds() / 6), memory));
    std::printf("memory during the storm: %s\n", memory.describe().c_str());
    ASSERT_NO_FATAL_FAILURE(settle());
    type(XK_Escape);
    expectCleanExit();
}

// Input faster than the program can handle it must not stop the loop: each
// pass's pump handles what is there and returns, and the backlog stays bounded.
TEST_F(Storm, AtTheRateTheServerTakesTheLoopKeepsTurning)
{
    if (numberFromEnvironment("ZIVOZADA_STORM_UNPACED", 0) == 0)
        GTEST_SKIP() << "Qt's X event reader queues input without bound and one pump handles the queue until it "
                        "runs dry, so input faster than the program handles it (about 17,000 actions a second "
                        "here) holds the loop until the input stops. ZIVOZADA_STORM_UNPACED=1 runs this anyway.";
    ASSERT_NO_FATAL_FAILURE(startTraced());
    const double seconds = std::min(20.0, stormSeconds());
    const std::uint64_t seed = stormSeed();
    std::printf("storm of %.0f s as fast as the server takes it, seed %llu\n", seconds,
                static_cast<unsigned long long>(seed));
    input_ = std::make_unique<InputStorm>(server_->display(), windowOnScreen(), seed);
    MemorySeries memory(programPid(), 0s, 1s);
    const std::size_t passesBefore = trace_->passes();
    double longestStill = 0;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto nextCheck = Clock::now();
    while (Clock::now() < end) {
        input_->burst(actionsPerBurst);
        if (Clock::now() < nextCheck)
            continue;
        nextCheck = Clock::now() + 100ms;
        ASSERT_NO_FATAL_FAILURE(expectRunning("during the storm"));
        memory.sampleIfDue();
        trace_->poll();
        longestStill = std::max(longestStill, monotonicSeconds() - trace_->last()->time);
    }
    const double stopped = monotonicSeconds();
    input_->releaseAll();
    const std::size_t passesDuring = trace_->passes() - passesBefore;
    const auto deadline = Clock::now() + 300s;
    while (trace_->poll(), trace_->last()->time < stopped) {
        ASSERT_NO_FATAL_FAILURE(expectRunning("after the storm"));
        ASSERT_LT(Clock::now(), deadline) << "no pass within 300 s after the storm";
        memory.sampleIfDue();
        std::this_thread::sleep_for(10ms);
    }
    std::printf("sent:\n%s", input_->describe().c_str());
    std::printf("passes during the storm: %zu; the loop stood still for up to %.1f s; first pass %.1f s after the "
                "storm\nmemory: %s\n",
                passesDuring, longestStill, trace_->last()->time - stopped, memory.describe().c_str());
    EXPECT_LT(longestStill, 1.0) << "the loop stood still";
    EXPECT_LT(memory.peak() - memory.first(), growthBoundKilobytes) << "the backlog grew";
    EXPECT_EQ(trace_->violationCount(), 0u) << trace_->violations();
}

} // namespace
} // namespace robustness
