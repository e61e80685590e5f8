#pragma once

#include <QMargins>
#include <QPoint>
#include <QSize>

#include <memory>
#include <optional>

class QSocketNotifier;
class QWidget;
struct xcb_connection_t;

namespace forms {

// Centres a top-level window on its screen: under an X window manager its
// frame, title bar included; with none, its client area. The manager is asked
// for the frame before the window is first mapped, and the place is put right
// after mapping, from the manager's events, until the frame sits centred; the
// order and timing of those events do not matter, and no place is computed
// from a frame that is not yet known.
class WindowPlacement {
public:
    // Off X, or when the display cannot be reached, it does nothing.
    explicit WindowPlacement(QWidget& window);
    ~WindowPlacement();
    WindowPlacement(const WindowPlacement&) = delete;
    WindowPlacement& operator=(const WindowPlacement&) = delete;

    // Places the window, which must exist natively and not yet be mapped.
    void placeBeforeMapping();

private:
    bool managerRunning();
    bool managerSupports(const char* atomName);
    std::optional<QMargins> frameExtents();
    std::optional<QMargins> waitForFrameExtents();
    QPoint clientOriginFor(QSize client, const QMargins& frame) const;
    void follow();
    void settleIfCentred();
    void moveClient(QPoint origin, QSize client);

    QWidget& window_;
    xcb_connection_t* connection_ = nullptr; // our own, so that the manager's answers need no Qt event
    std::unique_ptr<QSocketNotifier> notifier_;
    bool managed_ = false;
    bool settled_ = false;
    int moves_ = 0;
};

} // namespace forms
