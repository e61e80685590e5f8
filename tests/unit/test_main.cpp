/*
 * Runs every test in an offscreen Qt application against one shared scripted runtime. Its pump
 * count and pump script are cleared before each test.
 */
#include "scripted_runtime.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

ScriptedRuntime& scriptedRuntime()
{
    static ScriptedRuntime runtime;
    return runtime;
}

namespace {

class FreshRuntime : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        scriptedRuntime().pumps = 0;
        scriptedRuntime().onPump = nullptr;
    }
};

} // namespace

int main(int argc, char** argv)
{
    // This must be set before QApplication is built, so Qt needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Google Test takes its own flags out of argc and argv before Qt reads them.
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    forms::installRuntime(&scriptedRuntime());
    testing::UnitTest::GetInstance()->listeners().Append(new FreshRuntime);
    return RUN_ALL_TESTS();
}
