#pragma once

#include "child_process.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Xlib's Display and Window, without pulling Xlib's macros into every test.
struct _XDisplay;
namespace e2e {

using XWindow = unsigned long;
using XKeySym = unsigned long;

// A connection to `display` that can send input through XTEST; throws if it cannot.
_XDisplay* openDisplayWithXTest(const std::string& display);

// A private Xvfb on a display number of its own choosing.
class XServer {
public:
    XServer(const TempDir& scratch, int width = 1280, int height = 1024);
    ~XServer();
    const std::string& display() const { return display_; }
    pid_t pid() const { return process_->pid(); }

private:
    std::unique_ptr<ChildProcess> process_;
    std::string display_;
};

struct XProperty {
    std::string type; // atom name
    int format = 0;   // 8, 16 or 32
    std::vector<unsigned char> bytes;
    std::vector<long> items; // format 32, as Xlib returns them
};

// One client connection to the server that acts as the user: finds windows,
// reads their properties, moves and clicks the pointer and types through
// XTEST, and takes screenshots.
class XSession {
public:
    explicit XSession(const std::string& display);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    QSize screenSize() const;
    XWindow rootWindow() const;

    // A top-level window whose WM_NAME is exactly `title`.
    std::optional<XWindow> findWindow(std::string_view title);
    std::optional<XWindow> waitForWindow(std::string_view title, std::chrono::milliseconds timeout);
    // The WM_NAMEs of all top-level windows, to say what is there instead.
    std::vector<std::string> topLevelTitles();
    bool viewable(XWindow window);

    std::optional<XProperty> property(XWindow window, const char* name);
    QPoint clientOrigin(XWindow window); // in root coordinates
    QSize clientSize(XWindow window);
    struct SizeHints {
        bool hasMin = false, hasMax = false;
        QSize min, max;
    };
    SizeHints normalHints(XWindow window);
    // Asks for a new client size, as another client (a window manager) may.
    void resize(XWindow window, QSize size);

    XWindow inputFocus();
    void setInputFocus(XWindow window);

    void movePointer(QPoint root);
    void movePointerOver(XWindow window, QPoint client);
    // Press and release of the left button where the pointer is. Clicks are
    // kept apart by more than a double-click interval so that two of them
    // never read as a double-click.
    void click();
    void doubleClick();
    // Types one key by its keysym, with Shift held when the keymap needs it.
    void typeKey(XKeySym keysym);

    // The client area as the screen shows it; null if it cannot be read.
    QImage grab(XWindow window);

    // Whether an X error came in since the last call.
    bool takeError();

private:
    void sync();
    QImage grabShared(XWindow window, QSize size);

    struct SharedImage;
    _XDisplay* display_ = nullptr;
    std::unique_ptr<SharedImage> shared_; // screenshots through shared memory, when the server offers it
    std::chrono::steady_clock::time_point lastClick_{};
};

} // namespace e2e
