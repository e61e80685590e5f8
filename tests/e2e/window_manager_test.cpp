// The window under the X window managers that users run: its frame, title bar
// included, centred on the screen and left there, its client area untouched.
#include "e2e_fixture.h"

#include <cmath>
#include <optional>
#include <ostream>
#include <thread>

namespace e2e {
namespace {

struct ManagerCase {
    const char* name;
    std::vector<std::string> command;
    // Test lists name the case rather than dump its command.
    friend void PrintTo(const ManagerCase& c, std::ostream* out) { *out << c.name; }
};

struct FrameExtents {
    long left = 0, right = 0, top = 0, bottom = 0;
};

class UnderWindowManager : public E2eTest, public ::testing::WithParamInterface<ManagerCase> {
protected:
    // Starts the manager, with a home of its own so that no user settings
    // reach it, and waits until it has claimed the screen.
    void startManager()
    {
        LaunchOptions options;
        options.argv = GetParam().command;
        options.environment = {{"DISPLAY", server_->display()}, {"HOME", scratch_->path()}};
        options.workingDirectory = scratch_->path();
        options.stderrPath = scratch_->file("manager.stderr");
        manager_ = std::make_unique<ChildProcess>(options);
        // Claimed once the root names a window that names itself again.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            const auto check = x_->property(x_->rootWindow(), "_NET_SUPPORTING_WM_CHECK");
            if (check && !check->items.empty()) {
                const auto self = x_->property(static_cast<XWindow>(check->items[0]), "_NET_SUPPORTING_WM_CHECK");
                if (self && !self->items.empty() && self->items[0] == check->items[0])
                    return;
            }
            ASSERT_TRUE(manager_->running()) << GetParam().name << " did not start:\n"
                                             << readFile(options.stderrPath);
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << GetParam().name << " never claimed the screen";
            std::this_thread::sleep_for(10ms);
        }
    }

    std::optional<FrameExtents> frameExtents()
    {
        const auto extents = x_->property(window_, "_NET_FRAME_EXTENTS");
        if (!extents || extents->items.size() != 4)
            return std::nullopt;
        return FrameExtents{extents->items[0], extents->items[1], extents->items[2], extents->items[3]};
    }

    // How far the frame's origin is from where a centred frame has it.
    QPointF offCentre(const FrameExtents& frame)
    {
        const QSize screen = x_->screenSize();
        const QSize client = x_->clientSize(window_);
        const QPoint origin = x_->clientOrigin(window_) - QPoint(static_cast<int>(frame.left), static_cast<int>(frame.top));
        const double width = client.width() + frame.left + frame.right;
        const double height = client.height() + frame.top + frame.bottom;
        return {origin.x() - (screen.width() - width) / 2, origin.y() - (screen.height() - height) / 2};
    }

    void TearDown() override
    {
        manager_.reset(); // before its home and its display go
        E2eTest::TearDown();
    }

    std::unique_ptr<ChildProcess> manager_;
};

TEST_P(UnderWindowManager, FrameIsCentredAndStaysThere)
{
    startManager();
    start();
    std::optional<FrameExtents> frame;
    const auto framed = std::chrono::steady_clock::now() + patience;
    while (!(frame = frameExtents())) {
        ASSERT_LT(std::chrono::steady_clock::now(), framed) << "the window was never framed";
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(frame->top, 0) << "no title bar";

    // The manager may take some events to settle the place.
    const auto centred = [](QPointF off) { return std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1; };
    QPointF off;
    const auto placed = std::chrono::steady_clock::now() + patience;
    do {
        frame = frameExtents();
        off = offCentre(*frame);
        if (centred(off))
            break;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < placed);
    EXPECT_TRUE(centred(off)) << "frame origin off centre by " << off.x() << "," << off.y();

    // Nothing moves it away later: neither the manager's own placing nor ours.
    std::this_thread::sleep_for(1s);
    frame = frameExtents();
    ASSERT_TRUE(frame.has_value());
    off = offCentre(*frame);
    EXPECT_TRUE(centred(off)) << "a second later, frame origin off centre by " << off.x() << "," << off.y();
    EXPECT_EQ(x_->clientSize(window_), QSize(1003, 600));
}

INSTANTIATE_TEST_SUITE_P(, UnderWindowManager,
                         ::testing::Values(ManagerCase{"openbox", {"openbox"}},
                                           ManagerCase{"metacity", {"metacity"}},
                                           ManagerCase{"fluxbox", {"fluxbox"}},
                                           ManagerCase{"icewm", {"icewm"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Some managers resize even a fixed-size window, icewm when a client asks. The
// docked picture area then spans the new width, and what shows no picture is
// black.
using ResizedByWindowManager = UnderWindowManager;

TEST_P(ResizedByWindowManager, PictureAreaSpansTheNewWidthAndTheRestIsBlack)
{
    startManager();
    start(Build::Traced);
    waitForPass([](const Pass& p) { return p.looping(); }, 0, "the loop runs");
    const QSize fixed(1003, 600);
    x_->resize(window_, {1100, 800}); // wider than the window, taller than the area
    const auto deadline = std::chrono::steady_clock::now() + patience;
    QSize resized;
    while ((resized = x_->clientSize(window_)) == fixed) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << GetParam().name << " did not resize the window";
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(resized.width(), fixed.width());
    // Two passes on, the program has pumped the resize and painted.
    waitForPass([](const Pass&) { return true; }, passCount() + 1, "two passes after the resize");
    const QImage screen = x_->grab(window_);
    ASSERT_EQ(screen.size(), resized);
    int lit = 0;
    for (int y = 0; y < resized.height(); ++y)
        for (int x = y < 600 ? 1000 : 0; x < resized.width(); ++x)
            lit += (screen.pixel(x, y) & 0xffffff) != 0;
    EXPECT_EQ(lit, 0) << "pixels outside the picture that are not black, at " << resized.width() << "x"
                      << resized.height();
    EXPECT_TRUE(frames().identify(screen.copy(0, 0, 1003, 600)).isFrame());

    // The area takes the pointer over the new width too.
    const double paceBefore = Pass::value(pass(passCount() - 1).k);
    const std::size_t from = passCount();
    moveTo({resized.width() - 20, 300});
    waitForPass([paceBefore](const Pass& p) { return Pass::value(p.k) != paceBefore; }, from,
                "the pointer over the new width set the pace");
}

INSTANTIATE_TEST_SUITE_P(, ResizedByWindowManager,
                         ::testing::Values(ManagerCase{"icewm", {"icewm"}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
