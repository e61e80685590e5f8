// The window as a user meets it: its title, size, decorations and place, and
// the loop it plays on its own.
#include "e2e_fixture.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <optional>
#include <thread>

namespace e2e {
namespace {

static_assert(windowTitle.size() == 178);

std::string asText(const std::vector<unsigned char>& bytes) { return {bytes.begin(), bytes.end()}; }

// The whole line of `text` where `needle` first occurs.
std::string lineWith(const std::string& text, const std::string& needle)
{
    const auto at = text.find(needle);
    if (at == std::string::npos)
        return {};
    const auto newline = text.rfind('\n', at);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    const auto end = text.find('\n', at);
    return text.substr(begin, end == std::string::npos ? end : end - begin);
}

using WindowTest = E2eTest;

TEST_F(WindowTest, BothNamePropertiesCarryTheTitleByteForByte)
{
    start();
    for (const auto& [name, type] : {std::pair{"WM_NAME", "STRING"}, std::pair{"_NET_WM_NAME", "UTF8_STRING"}}) {
        SCOPED_TRACE(name);
        const auto title = x_->property(window_, name);
        ASSERT_TRUE(title.has_value());
        EXPECT_EQ(title->type, type);
        EXPECT_EQ(title->format, 8);
        EXPECT_EQ(asText(title->bytes), windowTitle);
    }
}

TEST_F(WindowTest, XpropShowsTheTitle)
{
    start();
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window_);
    LaunchOptions xprop;
    xprop.argv = {"xprop", "-id", id, "WM_NAME", "_NET_WM_NAME"};
    xprop.environment = {{"DISPLAY", server_->display()}};
    xprop.stdoutPath = scratch_->file("xprop.out");
    ChildProcess process(xprop);
    const auto status = process.waitExit(patience);
    ASSERT_TRUE(status && status->exited() && status->code() == 0);
    const std::string quoted = "\"" + std::string(windowTitle) + "\"";
    EXPECT_EQ(readFile(xprop.stdoutPath),
              "WM_NAME(STRING) = " + quoted + "\n_NET_WM_NAME(UTF8_STRING) = " + quoted + "\n");
}

TEST_F(WindowTest, FixedSizeMoveOnlyAndCentredOnTheScreen)
{
    start();
    EXPECT_EQ(x_->clientSize(window_), QSize(1003, 600));

    const XSession::SizeHints hints = x_->normalHints(window_);
    EXPECT_TRUE(hints.hasMin);
    EXPECT_TRUE(hints.hasMax);
    EXPECT_EQ(hints.min, QSize(1003, 600));
    EXPECT_EQ(hints.max, QSize(1003, 600));

    // Flags: functions and decorations given; functions: move; decorations: border and title.
    const auto motif = x_->property(window_, "_MOTIF_WM_HINTS");
    ASSERT_TRUE(motif.has_value());
    EXPECT_EQ(motif->format, 32);
    EXPECT_EQ(motif->items, (std::vector<long>{0x3, 0x4, 0xa, 0, 0}));

    // With no window manager there is no frame: the client area itself is centred.
    const QSize screen = x_->screenSize();
    ASSERT_EQ(screen, QSize(1280, 1024));
    const QPoint origin = x_->clientOrigin(window_);
    EXPECT_NEAR(origin.x(), (screen.width() - 1003) / 2.0, 0.5);
    EXPECT_NEAR(origin.y(), (screen.height() - 600) / 2.0, 0.5);
}

TEST_F(WindowTest, FramesAreTellableApart)
{
    // Every frame check below relies on this.
    ASSERT_EQ(frames().count(), 24);
    EXPECT_GT(frames().closestPairDistance(), 0.2) << "two built-in frames look alike";
}

TEST_F(WindowTest, ShowsFrameZeroFirstThenEveryFrameInTurnWrappingAfter23)
{
    // Held in the fill's first pump, so that frame 0 is certain to be up
    // still when the first screenshot comes, however busy the machine.
    RunOptions held;
    held.holdInFill = true;
    start(Build::Traced, held);
    waitForPass([](const Pass&) { return true; }, 0, "the fill pumps");
    EXPECT_EQ(waitForShownFrame([](int) { return true; }), 0) << "first frame seen";
    run_->releaseFill();
    std::vector<int> seen = watchFrames(26);
    ASSERT_FALSE(seen.empty()) << "no frame on screen";
    if (seen.front() != 0)
        seen.insert(seen.begin(), 0); // frame 1 came before the next screenshot: it counts as a change
    ASSERT_EQ(seen.size(), 27u) << "the loop did not go round within the time allowed";
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], (seen[i - 1] + 1) % 24) << "change " << i;

    // Drawn unscaled from the top left; the strip right of the picture is black.
    const QImage screen = x_->grab(window_);
    ASSERT_EQ(screen.size(), QSize(1003, 600));
    const FrameMatch now = frames().identify(screen);
    ASSERT_TRUE(now.isFrame());
    EXPECT_EQ(now.distance, 0.0) << "the frame is not drawn pixel for pixel";
    int lit = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 1000; x < 1003; ++x)
            lit += (screen.pixel(x, y) & 0xffffff) != 0;
    EXPECT_EQ(lit, 0) << "pixels of the right strip that are not black";
}

TEST_F(WindowTest, RunsWithThePictureFoldersOutOfReachAndOpensNoPictureFile)
{
    const std::string strace = findInPath("strace");
    if (strace.empty())
        GTEST_SKIP() << "strace is not installed";
    // A copy of the program, started in a folder of its own.
    const std::string bare = scratch_->file("bare");
    std::filesystem::create_directory(bare);
    const std::string copy = bare + "/zivozada";
    std::filesystem::copy_file(programPath(Build::Plain), copy);
    const std::string trace = scratch_->file("files.strace");

    RunOptions options;
    options.executable = copy;
    options.workingDirectory = bare;
    std::vector<std::string> pictureFolders;
    for (const std::string& folder : {framePicturesSourceDir(), std::string(FRAME_PICTURES_TREE_DIR)}) {
        if (std::filesystem::is_directory(folder) && folder.find('\'') == std::string::npos &&
            std::find(pictureFolders.begin(), pictureFolders.end(), folder) == pictureFolders.end())
            pictureFolders.push_back(folder);
    }
    // As root, an empty folder is mounted over the picture folders in a private
    // mount namespace: hidden from this run only, untouched for everyone else.
    // Some roots (a bare chroot) refuse a private namespace; then only the
    // traced file access shows.
    const bool canHide = geteuid() == 0 && !findInPath("unshare").empty() && !pictureFolders.empty() &&
                         std::system("unshare --mount --propagation private true >/dev/null 2>&1") == 0;
    if (canHide) {
        std::string script;
        for (const std::string& folder : pictureFolders)
            script += "mount -t tmpfs tmpfs '" + folder + "' && ";
        script += "exec \"$@\"";
        options.wrapper = {"unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script, "sh"};
    } else {
        std::printf("note: picture folders stay in place; only the traced file access shows\n");
    }
    for (const std::string& word : {strace, std::string("-f"), std::string("-qq"), std::string("-e"),
                                    std::string("trace=%file"), std::string("-o"), trace})
        options.wrapper.push_back(word);
    start(Build::Plain, options);
    if (const auto pid = x_->property(window_, "_NET_WM_PID"); pid && !pid->items.empty())
        run_->alsoStop(static_cast<pid_t>(pid->items[0]));

    // Frames from the built-in pictures, the loop going forward; which frame
    // the first screenshot catches depends on how busy the machine is.
    const std::vector<int> seen = watchFrames(3);
    ASSERT_EQ(seen.size(), 4u) << "the loop does not run";
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(loopStep(seen[i - 1], seen[i]), 0) << seen[i - 1] << " -> " << seen[i];
    type(XK_Escape);
    const ExitStatus status = waitForExit();
    EXPECT_TRUE(status.exited() && status.code() == 0) << status.describe() << "\n" << run_->errors();

    const std::string files = readFile(trace);
    ASSERT_NE(files.find("libQt6Widgets"), std::string::npos) << "the file trace is empty or broken";
    for (const std::string& folder : pictureFolders)
        EXPECT_EQ(files.find(folder), std::string::npos) << lineWith(files, folder);
    EXPECT_EQ(files.find(".jpg"), std::string::npos) << lineWith(files, ".jpg");
}

// The window offers no close button, but a window manager may still ask it to
// close (a key of its own, a taskbar): that ends the program like Escape.
TEST_F(WindowTest, CloseRequestFromTheWindowManagerEndsTheProgram)
{
    start();
    waitForShownFrame([](int frame) { return frame >= 1; });
    Display* display = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(display, nullptr);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window_;
    request.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    request.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window_, False, NoEventMask, &request);
    XCloseDisplay(display); // flushes the request
    const ExitStatus status = waitForExit();
    EXPECT_TRUE(status.exited() && status.code() == 0) << status.describe() << "\n" << run_->errors();
}

// Without a display there is nothing to show: a plain message and a plain
// failure, not Qt's abort and its core dump.
struct NoDisplayCase {
    const char* name;
    std::optional<std::string> display;
    const char* mentions;
    // Test lists name the case rather than dump its bytes.
    friend void PrintTo(const NoDisplayCase& c, std::ostream* out) { *out << c.name; }
};

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, SaysSoAndFailsWithoutCrashing)
{
    TempDir scratch;
    LaunchOptions options;
    options.argv = {programPath(Build::Plain)};
    options.environment = {{"DISPLAY", GetParam().display},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"QT_QPA_PLATFORM", std::nullopt}};
    options.workingDirectory = scratch.path();
    options.stderrPath = scratch.file("stderr");
    ChildProcess program(options);
    const auto status = program.waitExit(patience);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_TRUE(status->exited()) << status->describe();
    EXPECT_NE(status->code(), 0);
    const std::string said = readFile(options.stderrPath);
    EXPECT_NE(said.find(GetParam().mentions), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(scratch.file("core")));
}

INSTANTIATE_TEST_SUITE_P(, NoDisplay,
                         ::testing::Values(NoDisplayCase{"Unset", std::nullopt, "DISPLAY"},
                                           // No server listens on the last display number.
                                           NoDisplayCase{"Unreachable", ":65535", ":65535"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
