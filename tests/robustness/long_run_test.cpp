// With the pointer at the top left the pace is 0 and the loop runs as fast as
// it can; over 10^5 passes (ZIVOZADA_LONG_RUN_PASSES) the program's resident
// memory stays flat and every pass keeps the rules of its state.
#include "resident_memory.h"
#include "robustness_support.h"
#include "trace_follower.h"

#include <X11/keysym.h>

#include <cstdio>
#include <thread>

namespace robustness {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// 8 MiB of allowed resident growth, in kilobytes as MemorySeries reports them: 8 * 1024 = 8192 kB.
constexpr long growthBoundKilobytes = 8 * 1024;

using LongRun = RobustnessTest;

TEST_F(LongRun, ResidentMemoryStaysFlatOverAHundredThousandPassesAtFullSpeed)
{
    // The environment value is read as a double and cast, so "1e5" gives 100000 passes. The count
    // starts only once the pace is 0.
    const auto wanted = static_cast<std::size_t>(numberFromEnvironment("ZIVOZADA_LONG_RUN_PASSES", 100000));
    start(e2e::Build::Traced);
    TraceFollower trace(run_->trace().path());
    // One deadline covers both waits below, so together they must finish within e2e::patience.
    const auto deadline = Clock::now() + e2e::patience;
    // Not before the loop: starting it sets the slow pace.
    while (trace.poll(), trace.loopingPasses() == 0) {
        ASSERT_NO_FATAL_FAILURE(expectRunning("before the loop"));
        ASSERT_LT(Clock::now(), deadline) << "the loop did not start";
        std::this_thread::sleep_for(5ms);
    }
    // The pointer at the top left sets the pace to 0. The next wait goes on until a traced pass
    // actually shows k at 0.
    moveTo({0, 0});
    while (trace.poll(), !(trace.last() && trace.last()->k == 0.0)) {
        ASSERT_NO_FATAL_FAILURE(expectRunning("before full speed"));
        ASSERT_LT(Clock::now(), deadline) << "the pace did not drop to 0\n" << trace.tail();
        std::this_thread::sleep_for(5ms);
    }
    // Passes and trace time are counted from the first pass at pace 0. The rate printed below
    // therefore uses the program's own clock.
    const std::size_t from = trace.passes();
    const double startedAt = trace.last()->time;
    // Samples are taken every 2 s. Growth is measured from the first sample taken at or after 10
    // s.
    MemorySeries memory(programPid(), 10s, 2s);
    std::size_t lastPasses = from;
    auto lastProgress = Clock::now();
    while (trace.passes() < from + wanted) {
        std::this_thread::sleep_for(200ms);
        ASSERT_NO_FATAL_FAILURE(expectRunning("during the long run"));
        trace.poll();
        ASSERT_EQ(trace.violationCount(), 0u) << trace.violations();
        // The pace must stay exactly 0 for the whole run. Any pointer movement or input that
        // changes k fails the test.
        ASSERT_EQ(trace.last()->k, 0.0) << "the pace changed: " << trace.last()->text;
        memory.sampleIfDue();
        // lastProgress moves only when the pass count grows. Ten seconds with no new pass counts
        // as a stall, however many passes came before.
        if (trace.passes() != lastPasses) {
            lastPasses = trace.passes();
            lastProgress = Clock::now();
        }
        ASSERT_LT(Clock::now() - lastProgress, 10s) << "no pass for 10 s: the loop stalled\n" << trace.tail();
    }
    const double took = trace.last()->time - startedAt;
    std::printf("long run: %zu passes at pace 0 in %.1f s (%.0f/s)\n", trace.passes() - from, took,
                static_cast<double>(trace.passes() - from) / took);
    std::printf("memory over the long run: %s\n", memory.describe().c_str());
    // This is EXPECT rather than ASSERT, so Escape is still sent and the exit checked even when
    // memory grew.
    EXPECT_LT(memory.growthSinceSettled(), growthBoundKilobytes) << memory.describe();

    type(XK_Escape);
    const e2e::ExitStatus status = waitForExit();
    EXPECT_TRUE(status.exited() && status.code() == 0) << status.describe() << "\n" << run_->errors();
}

} // namespace
} // namespace robustness
