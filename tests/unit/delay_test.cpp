// The pacing count: how many iterations each pace runs, and its one pump.
#include "scripted_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

struct CountCase {
    forms::Variant pace;
    std::int64_t iterations;
};

TEST(Delay, CountsFloorOfThePacePlusOneAndNoneWhenNegative)
{
    const CountCase cases[] = {
        {forms::Variant(1000000), 1000001}, {forms::Variant(10000), 10001},     {forms::Variant(0), 1},
        {forms::Variant(0.5f), 1},          {forms::Variant(10400.7f), 10401}, {forms::Variant(-3), 0},
        {forms::Variant(-0.5f), 0},         {forms::Variant(), 1},              {forms::Variant(1.0f), 2},
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(Zivozada::countTo(c.pace), c.iterations) << "pace " << show(c.pace);
}

TEST(Delay, PumpsExactlyOnceWhateverThePace)
{
    Zivozada window;
    for (forms::Variant pace : {forms::Variant(-3), forms::Variant(0), forms::Variant(10000), forms::Variant(2.5f)}) {
        window.k = pace;
        const int before = scriptedRuntime().pumps;
        window.delay();
        EXPECT_EQ(scriptedRuntime().pumps, before + 1) << "pace " << show(pace);
    }
}

// The count comes first and the pump last: input that arrives while a pass
// counts is handled at its end, and a pace set then paces the next pass. Here
// the pump sets a pace that would count for years; a delay that pumped before
// counting would take it up at once and never return.
TEST(Delay, CountsBeforeItPumpsSoAPaceSetInThePumpWaitsForTheNextCall)
{
    Zivozada window;
    window.k = 0;
    std::atomic<bool> pumped{false};
    scriptedRuntime().onPump = [&](int) {
        pumped = true;
        window.k = 1e18f;
    };
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    std::thread caller([&] {
        window.delay();
        returned.set_value();
    });
    // Only a guard against the hang: the right order returns after one iteration.
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        caller.detach(); // counting for ever; the test program's exit ends it
        FAIL() << "delay counted to the pace that its own pump set";
    }
    caller.join();
    EXPECT_TRUE(pumped);
    EXPECT_EQ(scriptedRuntime().pumps, 1);
}

} // namespace
