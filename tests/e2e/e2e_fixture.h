#pragma once

#include "frame_matcher.h"
#include "program_run.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// Generous: CI machines may have two cores, and a failing wait only costs time.
inline constexpr std::chrono::milliseconds patience = 20s;

// The playback states a test can put the program in (traced build).
enum class Motion {
    InitialRun, // slow start, before any key
    Forward,    // after ","
    Backward,   // after "-"
    Stopped,    // after "." in the initial run
    Scrub,      // after a click over the picture
};
std::string toString(Motion motion);

// Each test gets its own Xvfb and runs the program on it as a user would.
class E2eTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program and waits until its window is on screen.
    void start(Build build = Build::Plain, RunOptions options = {});

    static const FrameMatcher& frames();
    FrameMatch shownFrame();
    // The first frame that satisfies `wanted` on screen; throws on timeout.
    int waitForShownFrame(const std::function<bool(int)>& wanted, std::chrono::milliseconds timeout = patience);
    // The frames the screen shows, in order, until it has changed `changes` times.
    std::vector<int> watchFrames(std::size_t changes, std::chrono::milliseconds timeout = patience);

    // User input; positions are in pixels from the client area's top left.
    void type(XKeySym keysym);
    void moveTo(QPoint client);
    void click();
    void doubleClick();

    // Traced build: the first pass from `from` on that satisfies `condition`;
    // throws with the log's tail on timeout.
    std::size_t waitForPass(const std::function<bool(const Pass&)>& condition, std::size_t from,
                            const std::string& what, std::chrono::milliseconds timeout = patience);
    const Pass& pass(std::size_t index) { return run_->trace().passes()[index]; }
    std::size_t passCount();
    void enterMotion(Motion motion);

    ExitStatus waitForExit(std::chrono::milliseconds timeout = patience);

    std::unique_ptr<TempDir> scratch_;
    std::unique_ptr<XServer> server_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<ProgramRun> run_;
    XWindow window_ = 0;
};

// Whole frame numbers of the traced state.
int frameOf(const Pass& pass);

} // namespace e2e
