/*
 * Implements the fixture that runs the program on a private X server and drives it the way a user
 * would. SetUp builds the scratch directory, X server and client session in that order, and
 * TearDown destroys them in reverse, with the program first. start() launches the program and
 * waits for its window and focus. The screen helpers grab the window and identify the frame
 * through the shared FrameMatcher, while the pass helpers poll the program's trace. enterMotion
 * combines both: it sends the input for a Motion, then waits until the trace confirms the new
 * state.
 */
#include "e2e_fixture.h"

#include <X11/keysym.h>

#include <cmath>
#include <stdexcept>
#include <thread>

namespace e2e {

std::string toString(Motion motion)
{
    switch (motion) {
    case Motion::InitialRun: return "InitialRun";
    case Motion::Forward: return "Forward";
    case Motion::Backward: return "Backward";
    case Motion::Stopped: return "Stopped";
    case Motion::Scrub: return "Scrub";
    }
    // Reached only for a value outside the enumerators, because every case returns.
    return "?";
}

// Rounds to the nearest integer; for example, 11.6 gives 12.
int frameOf(const Pass& pass) { return static_cast<int>(std::lround(Pass::value(pass.l))); }

void E2eTest::SetUp()
{
    frames(); // decoded before the program starts, so that no early frame goes unseen
    // Each test gets a fresh directory, and the X server is built on it.
    scratch_ = std::make_unique<TempDir>();
    server_ = std::make_unique<XServer>(*scratch_);
    x_ = std::make_unique<XSession>(server_->display());
    // Away from where the window will be: a pointer over it would set the pace.
    x_->movePointer({0, 0});
}

void E2eTest::TearDown()
{
    // The order is the reverse of construction: the program goes before the session and server it
    // runs on, and the directory goes last.
    run_.reset();
    x_.reset();
    server_.reset();
    scratch_.reset();
}

const FrameMatcher& E2eTest::frames()
{
    // A function-local static, built on the first call and shared by every test in the binary.
    static const FrameMatcher matcher;
    return matcher;
}

void E2eTest::start(Build build, RunOptions options)
{
    options.build = build;
    run_ = std::make_unique<ProgramRun>(server_->display(), *scratch_, options);
    const auto window = x_->waitForWindow(windowTitle, patience);
    if (!window) {
        std::string titles;
        for (const std::string& title : x_->topLevelTitles())
            titles += "  \"" + title + "\"\n";
        // Listing every top-level title and stderr shows whether the window appeared under another
        // title or the program failed before creating one.
        throw std::runtime_error("no window titled as expected appeared; windows there:\n" + titles + "stderr:\n" +
                                 run_->errors());
    }
    window_ = *window;
    // The program takes the focus itself; only if it has not within a while
    // is it given it, which is no input event and so changes no state.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (x_->inputFocus() != window_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // Checked again after the loop because the loop may have ended on its deadline.
    if (x_->inputFocus() != window_)
        x_->setInputFocus(window_);
}

FrameMatch E2eTest::shownFrame() { return frames().identify(x_->grab(window_)); }

int E2eTest::waitForShownFrame(const std::function<bool(int)>& wanted, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    FrameMatch last;
    // The do-while grabs at least once even with a zero timeout, so `last` always describes a real
    // look at the screen.
    do {
        last = shownFrame();
        // A screen that matches no frame, such as one caught mid-redraw, is skipped rather than
        // treated as a failure.
        if (last.isFrame() && wanted(last.index))
            return last.index;
        std::this_thread::sleep_for(2ms);
    } while (std::chrono::steady_clock::now() < deadline);
    throw std::runtime_error("the wanted frame did not appear; last screen: frame " + std::to_string(last.index) +
                             " at distance " + std::to_string(last.distance));
}

std::vector<int> E2eTest::watchFrames(std::size_t changes, std::chrono::milliseconds timeout)
{
    std::vector<int> seen;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The first frame seen is not a change, so `changes` changes need changes + 1 entries; with
    // changes = 2 it stops after, say, 5, 6, 7. On timeout, the shorter list is returned without
    // an error.
    while (seen.size() <= changes) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        const FrameMatch match = shownFrame();
        // Only transitions are recorded, and unmatched grabs are ignored, so the sequence 5, no
        // match, 5 leaves a single 5.
        if (match.isFrame() && (seen.empty() || seen.back() != match.index))
            seen.push_back(match.index);
        std::this_thread::sleep_for(1ms);
    }
    return seen;
}

void E2eTest::type(XKeySym keysym)
{
    // Keys go to the focused window, so focus is given back first if something else took it.
    if (x_->inputFocus() != window_)
        x_->setInputFocus(window_);
    x_->typeKey(keysym);
}

void E2eTest::moveTo(QPoint client) { x_->movePointerOver(window_, client); }
void E2eTest::click() { x_->click(); }
void E2eTest::doubleClick() { x_->doubleClick(); }

std::size_t E2eTest::passCount()
{
    // Polled first so the count includes passes logged since the last poll.
    run_->trace().poll();
    return run_->trace().size();
}

std::size_t E2eTest::waitForPass(const std::function<bool(const Pass&)>& condition, std::size_t from,
                                 const std::string& what, std::chrono::milliseconds timeout)
{
    const auto found = run_->trace().waitFor(condition, from, timeout);
    if (!found)
        throw std::runtime_error("no pass where " + what + "; last passes:\n" + run_->trace().tail(8) +
                                 "stderr:\n" + run_->errors());
    return *found;
}

void E2eTest::enterMotion(Motion motion)
{
    // Every motion starts from a running loop; the search starts at 0 because that pass may
    // already be logged.
    waitForPass([](const Pass& p) { return p.looping(); }, 0, "the loop runs");
    // Only passes logged after this point count, so a pass from before the input cannot satisfy
    // the waits below.
    const std::size_t from = passCount();
    switch (motion) {
    // Needs no input, because the loop starts in this state.
    case Motion::InitialRun: return;
    case Motion::Forward:
        type(XK_comma);
        waitForPass([](const Pass& p) { return p.mm == 1 && p.n == 1; }, from, "it runs forward");
        return;
    case Motion::Backward:
        type(XK_minus);
        waitForPass([](const Pass& p) { return p.m == 1 && p.n == 1; }, from, "it runs backward");
        return;
    case Motion::Stopped:
        type(XK_period);
        waitForPass([](const Pass& p) { return p.n == 0; }, from, "it stops");
        return;
    case Motion::Scrub:
        moveTo({500, 300});
        click();
        waitForPass([](const Pass& p) { return p.nm == 1; }, from, "scrub mode is on");
        return;
    }
}

ExitStatus E2eTest::waitForExit(std::chrono::milliseconds timeout)
{
    const auto status = run_->process().waitExit(timeout);
    if (!status)
        throw std::runtime_error("the program is still running; stderr:\n" + run_->errors());
    return *status;
}

} // namespace e2e
