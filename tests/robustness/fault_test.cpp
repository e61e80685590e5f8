// When something breaks, the program says what and ends with a failure status,
// promptly: the X server going away under the running loop, a damaged stored
// picture at start, an error raised in a handler on real input.
#include "robustness_support.h"

#include <X11/keysym.h>

#include <signal.h>

#include <cstdio>
#include <thread>

namespace robustness {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far longer than any clean end takes; only a hang reaches it.
constexpr auto exitDeadline = 10s;

std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// ------------------------------------------------------ the X server goes away

struct ServerGoneCase {
    const char* name;
    bool fullSpeed; // pointer at the top left: pace 0; else the slow start
    int signal;
    friend void PrintTo(const ServerGoneCase& c, std::ostream* out) { *out << c.name; }
};

class ServerGone : public RobustnessTest, public ::testing::WithParamInterface<ServerGoneCase> {};

TEST_P(ServerGone, ProgramSaysSoAndFailsWithoutHanging)
{
    const ServerGoneCase& c = GetParam();
    start(e2e::Build::Traced);
    waitForPass([](const e2e::Pass& p) { return p.looping(); }, 0, "the loop runs");
    if (c.fullSpeed) {
        moveTo({0, 0});
        waitForPass([](const e2e::Pass& p) { return p.k == 0; }, 0, "the pace is 0");
        run_->trace().waitForPasses(passCount(), 200, e2e::patience);
    }
    const std::size_t passesBefore = passCount();
    // Our own connection first: Xlib ends a client whose server vanishes.
    x_.reset();
    const pid_t server = server_->pid();
    ASSERT_EQ(kill(server, c.signal), 0);
    const auto killed = Clock::now();
    server_.reset(); // reaps it

    const auto status = run_->process().waitExit(exitDeadline);
    ASSERT_TRUE(status.has_value()) << "still running " << exitDeadline.count() << " s after the X server went away\n"
                                    << run_->errors();
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - killed).count();
    const std::string said = run_->errors();
    std::printf("%s: %s %.0f ms after the X server went away, %zu passes before; stderr: %s", c.name,
                status->describe().c_str(), took, passesBefore, said.c_str());
    EXPECT_TRUE(status->exited()) << status->describe();
    EXPECT_NE(status->code(), 0);
    EXPECT_FALSE(said.empty()) << "no word on stderr";
}

INSTANTIATE_TEST_SUITE_P(, ServerGone,
                         ::testing::Values(ServerGoneCase{"TerminatedInSlowStart", false, SIGTERM},
                                           ServerGoneCase{"KilledInSlowStart", false, SIGKILL},
                                           ServerGoneCase{"TerminatedAtFullSpeed", true, SIGTERM},
                                           ServerGoneCase{"KilledAtFullSpeed", true, SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------- damaged stored pictures

struct PictureCase {
    const char* name;
    const char* fault;  // as the fixture names it
    const char* holder;
    const char* reason; // part of the message that tells the fault
    // Framing and header faults are found as the window is created; damage
    // inside the scan only by the decode, which may run while the window is up.
    bool beforeTheWindow;
    friend void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }
};

class DamagedPicture : public RobustnessTest, public ::testing::WithParamInterface<PictureCase> {
protected:
    void runFixture(const char* fault, const char* holder)
    {
        e2e::RunOptions options;
        options.executable = ROBUSTNESS_FIXTURE_EXE;
        options.arguments = {"picture", fault, holder};
        run_ = std::make_unique<e2e::ProgramRun>(server_->display(), *scratch_, options);
    }
};

TEST_P(DamagedPicture, RefusedAtStartNamingTheHolder)
{
    const PictureCase& c = GetParam();
    runFixture(c.fault, c.holder);
    const auto deadline = Clock::now() + exitDeadline;
    bool windowShown = false;
    std::vector<int> framesSeen; // only frame 0 before the loop starts
    while (run_->process().running() && Clock::now() < deadline) {
        if (const auto window = x_->findWindow(e2e::windowTitle)) {
            windowShown = true;
            const e2e::FrameMatch match = frames().identify(x_->grab(*window));
            if (match.isFrame() && (framesSeen.empty() || framesSeen.back() != match.index))
                framesSeen.push_back(match.index);
        }
        std::this_thread::sleep_for(2ms);
    }
    const auto status = run_->process().waitExit(0ms);
    ASSERT_TRUE(status.has_value()) << "still running\n" << run_->errors();
    const std::string said = run_->errors();
    std::printf("%s: %s, window %s; stderr: %s", c.name, status->describe().c_str(),
                windowShown ? "seen" : "never seen", said.c_str());
    EXPECT_TRUE(status->exited() && status->code() != 0) << status->describe();
    if (c.beforeTheWindow) {
        EXPECT_FALSE(windowShown) << "the window came up before the picture was refused";
    }
    for (int frame : framesSeen)
        EXPECT_EQ(frame, 0) << "the loop ran before the picture was refused";
    EXPECT_EQ(said.rfind("Zivozada: run-time error 481: Invalid picture: " + std::string(c.holder) + ": ", 0), 0u)
        << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_EQ(occurrences(said, "\n"), 1u) << "one line, one error: " << said;
}

INSTANTIATE_TEST_SUITE_P(
    , DamagedPicture,
    ::testing::Values(
        // Framing, across holders early, late and in the middle of the description's order.
        PictureCase{"HeaderCutShort", "header-cut", "Image1", "shorter than its 12-byte header", true},
        PictureCase{"WrongTag", "wrong-tag", "Image13", "tag", true},
        PictureCase{"CountDisagreesWithLength", "count-mismatch", "Image24", "is not the JPEG byte count", true},
        PictureCase{"BytesAfterTheStream", "bytes-after-stream", "Image7", "does not match", true},
        PictureCase{"NoStartMarker", "no-start-marker", "Image18", "does not start with FF D8", true},
        PictureCase{"NoEndMarker", "no-end-marker", "Image19", "does not end with FF D9", true},
        // Framed right; the stream does not decode, in its header or in its scan
        // (of the frame shown first, of one in the middle of the fill, of the last).
        PictureCase{"ZeroHeight", "zero-height", "Image2", "does not decode", true},
        PictureCase{"ScanCutShortInFrameZero", "scan-cut-short", "Image1", "does not decode", false},
        PictureCase{"ScanCutShort", "scan-cut-short", "Image12", "does not decode", false},
        PictureCase{"ScanCutShortInTheLastFrame", "scan-cut-short", "Image24", "does not decode", false}),
    [](const auto& info) { return std::string(info.param.name); });

using IntactPicture = DamagedPicture;

TEST_F(IntactPicture, TheSameCopyUndamagedPlays)
{
    // The failures above come from the damage, not from the copy, and the
    // screen would show it if the loop ran.
    runFixture("intact", "Image1");
    const auto window = x_->waitForWindow(e2e::windowTitle, e2e::patience);
    ASSERT_TRUE(window.has_value()) << run_->errors();
    window_ = *window;
    const std::vector<int> seen = watchFrames(2);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2})) << run_->errors();
    EXPECT_TRUE(run_->process().running()) << run_->errors();
    EXPECT_EQ(run_->errors(), "");
}

// ------------------------------------------------------- errors in handlers

enum class Input { KeyX, Click, Move };

struct HandlerCase {
    const char* name;
    const char* fault; // as the fixture names it
    Input input;
    const char* error; // the runtime's words for it
    friend void PrintTo(const HandlerCase& c, std::ostream* out) { *out << c.name; }
};

class HandlerError : public RobustnessTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(HandlerError, EndsTheProgramThroughTheDefaultHandling)
{
    const HandlerCase& c = GetParam();
    e2e::RunOptions options;
    options.executable = ROBUSTNESS_FIXTURE_EXE;
    options.arguments = {"handler", c.fault};
    start(e2e::Build::Plain, options);
    // The loop runs, unharmed until the input comes.
    const std::vector<int> seen = watchFrames(2);
    ASSERT_EQ(seen.size(), 3u) << "the loop does not run\n" << run_->errors();
    ASSERT_TRUE(run_->process().running()) << run_->errors();

    switch (c.input) {
    case Input::KeyX: type(XK_x); break;
    case Input::Click:
        moveTo({500, 300});
        click();
        break;
    case Input::Move: moveTo({500, 300}); break;
    }
    const auto sent = Clock::now();
    const auto status = run_->process().waitExit(exitDeadline);
    ASSERT_TRUE(status.has_value()) << "carried on after the error\n" << run_->errors();
    const std::string said = run_->errors();
    std::printf("%s: %s %.0f ms after the input; stderr: %s", c.name, status->describe().c_str(),
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count(), said.c_str());
    EXPECT_TRUE(status->exited() && status->code() != 0) << status->describe();
    EXPECT_EQ(said.rfind("Zivozada: run-time error " + std::string(c.error), 0), 0u) << said;
    EXPECT_EQ(occurrences(said, "\n"), 1u) << "one line, one error: " << said;
}

INSTANTIATE_TEST_SUITE_P(
    , HandlerError,
    ::testing::Values(
        // Raised in the handler itself.
        HandlerCase{"RemainderByEmptyInKeyHandler", "key-remainder-by-empty", Input::KeyX, "11: Division by zero"},
        HandlerCase{"PaceOverflowsInMoveHandler", "move-huge", Input::Move, "6: Overflow: pace from X * 30 * Y"},
        HandlerCase{"PaceIsNoNumberInMoveHandler", "move-infinite", Input::Move,
                    "16: Invalid floating-point operation: pace from X * 30 * Y"},
        // Left behind by the handler, raised by the loop's next pass.
        HandlerCase{"FrameIndexOutOfRangeAfterKey", "key-frame-index", Input::KeyX,
                    "9: Subscript out of range: frames(-5)"},
        HandlerCase{"ZeroModulusAfterClick", "click-zero-modulus", Input::Click, "11: Division by zero"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace robustness
