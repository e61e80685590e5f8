// Keys: the five tests of KeyPress and the sequences they drive.
#include "scripted_runtime.h"

#include <gtest/gtest.h>

namespace {

// '+' and ',' both store 3, while '.' and ' ' both store 2; every other code, including wide and
// negative ones, leaves n as it was.
TEST(KeyCommands, EachCodeStoresItsCommandAndOthersChangeNothing)
{
    struct KeyCase {
        std::int16_t code;
        Cell n;
    };
    const KeyCase cases[] = {
        {'-', -1}, {'+', 3}, {',', 3}, {'/', -2}, {'*', 2}, {'.', 2}, {' ', 2},
        // Unnamed codes leave the earlier value, 7 here, in place.
        {'a', 7}, {'Z', 7}, {'0', 7}, {'9', 7}, {13, 7}, {8, 7}, {9, 7}, {0, 7}, {127, 7}, {128, 7}, {200, 7},
        {0x2212, 7}, {-1, 7}, {-32768, 7},
    };
    for (const KeyCase& c : cases) {
        Zivozada window;
        // Preset to 7, so a code that changes nothing is visible.
        window.n = 7;
        std::int16_t code = c.code;
        window.Picture1_KeyPress(code);
        EXPECT_TRUE(holds(window.n, c.n)) << "code " << c.code << " gave n " << show(window.n);
        // The code is passed by reference and must come back unchanged.
        EXPECT_EQ(code, c.code) << "the code went back changed";
        // No key may touch k, nm, m or mm.
        EXPECT_TRUE(window.k.isEmpty() && window.nm.isEmpty() && window.m.isEmpty() && window.mm.isEmpty());
    }
}

TEST(KeyCommands, EscapeEndsTheProgramInEveryModeWithoutStoringACommand)
{
    // Escape is tried after zero, one and two clicks, and each time it must throw and leave n at
    // 1.
    for (int clicks : {0, 1, 2}) {
        Zivozada window;
        window.n = 1;
        for (int i = 0; i < clicks; ++i)
            window.Picture1_Click();
        std::int16_t escape = 27;
        EXPECT_THROW(window.Picture1_KeyPress(escape), ProgramEnded);
        EXPECT_TRUE(window.n == 1);
    }
}

class KeySequences : public WindowInLoop {
protected:
    void SetUp() override { startAt(3); }

    // Keys handled in one pump, then the pass that follows it.
    void keysThenPass(const char* keys)
    {
        // All keys are pressed before the pass, as within one pump, so only the last stored
        // command reaches it.
        for (const char* key = keys; *key; ++key)
            press(window, *key);
        passes(1);
    }
};

TEST_F(KeySequences, FirstStopKeyHaltsARunThenEachFurtherOneSteps)
{
    keysThenPass(",");
    EXPECT_EQ(frame(), 5);
    passes(2);
    EXPECT_EQ(frame(), 7);
    // After the stop the frame holds at 7 over three passes, and each further '.' or ' ' moves it
    // on by one frame.
    keysThenPass(".");
    EXPECT_EQ(frame(), 7);
    passes(3);
    EXPECT_EQ(frame(), 7);
    keysThenPass(".");
    EXPECT_EQ(frame(), 8);
    keysThenPass(" ");
    EXPECT_EQ(frame(), 9);

    keysThenPass("-");
    EXPECT_EQ(frame(), 7);
    // The backward run wraps past frame 0 to 23.
    passes(8);
    EXPECT_EQ(frame(), 23);
    keysThenPass("/");
    EXPECT_EQ(frame(), 23);
    keysThenPass("/");
    EXPECT_EQ(frame(), 22);
}

TEST_F(KeySequences, StepForwardKeyInTheInitialRunStepsAtOnce)
{
    keysThenPass(".");
    EXPECT_EQ(frame(), 4);
    passes(2);
    EXPECT_EQ(frame(), 4);
}

TEST_F(KeySequences, StepBackKeyInTheInitialRunStepsAtOnce)
{
    keysThenPass("/");
    EXPECT_EQ(frame(), 2);
    passes(2);
    EXPECT_EQ(frame(), 2);
}

TEST_F(KeySequences, RunForwardWhileRunningForwardIsAppliedAgain)
{
    keysThenPass("+");
    EXPECT_EQ(frame(), 5);
    keysThenPass(",");
    EXPECT_EQ(frame(), 7);
    keysThenPass("*");
    EXPECT_EQ(frame(), 7);
}

TEST_F(KeySequences, OnlyTheLastCommandOfOnePumpReachesThePass)
{
    keysThenPass(",/"); // -2 alone, from the initial run: one back and stop
    EXPECT_EQ(frame(), 2);
    keysThenPass(",x"); // a letter leaves the 3 in place
    EXPECT_EQ(frame(), 4);
    passes(1);
    EXPECT_EQ(frame(), 5);
}

TEST_F(KeySequences, KeysActTheSameInScrubMode)
{
    window.Picture1_Click();
    // The same keys give the same frames after a click as before it.
    keysThenPass("-");
    EXPECT_EQ(frame(), 1);
    passes(2);
    EXPECT_EQ(frame(), 23);
    window.Picture1_Click(); // leaving puts the initial run back; the frame stays
    passes(1);
    EXPECT_EQ(frame(), 0);
}

} // namespace
