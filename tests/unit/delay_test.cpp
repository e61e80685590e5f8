// The pacing count: how many iterations each pace runs, and its one pump.
#include "scripted_runtime.h"

#include <gtest/gtest.h>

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

TEST(Delay, APaceSetInsideThePumpIsUsedByTheNextCall)
{
    Zivozada window;
    window.k = 5;
    scriptedRuntime().onPump = [&](int) { window.k = -1; };
    window.delay();
    EXPECT_TRUE(window.k == -1);
    EXPECT_EQ(Zivozada::countTo(window.k), 0);
}

} // namespace
