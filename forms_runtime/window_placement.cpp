#include "window_placement.h"

#include "window_manager_hints.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace forms {

namespace {

// How long the first map waits for a manager to say what frame it will give.
constexpr std::chrono::milliseconds extentsPatience{500};
// A manager that keeps putting the window elsewhere has the last word.
constexpr int maxMoves = 5;

constexpr std::uint32_t staticGravity = 10;

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

// Discards the events that have come in, reading the connection first unless
// `queuedOnly`; returns whether there were any.
bool discardEvents(xcb_connection_t* connection, bool queuedOnly = false)
{
    bool any = false;
    while (xcb_generic_event_t* event =
               queuedOnly ? xcb_poll_for_queued_event(connection) : xcb_poll_for_event(connection)) {
        any = true;
        std::free(event);
    }
    return any;
}

// The 32-bit items of a property, empty if it is not there.
std::vector<std::uint32_t> property(xcb_connection_t* connection, xcb_window_t window, const char* name,
                                    xcb_atom_t type)
{
    const auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, internAtom(connection, name), type, 0, 1024), nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {items, items + xcb_get_property_value_length(reply.get()) / 4};
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window)
{
    const auto reply = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

void sendToRoot(xcb_connection_t* connection, xcb_window_t window, const char* type,
                const std::array<std::uint32_t, 5>& data)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = internAtom(connection, type);
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(connection, 0, rootOf(connection, window),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

} // namespace

WindowPlacement::WindowPlacement(QWidget& window) : window_(window)
{
    // Off X, the offscreen platform still offers the X11 interface, but no
    // connection and no X window to place.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
}

WindowPlacement::~WindowPlacement()
{
    notifier_.reset();
    if (connection_)
        xcb_disconnect(connection_);
}

void WindowPlacement::placeBeforeMapping()
{
    std::optional<QMargins> frame;
    if (connection_) {
        const auto window = static_cast<xcb_window_t>(window_.winId());
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &events);
        managed_ = managerRunning();
        if (managed_ && managerSupports("_NET_REQUEST_FRAME_EXTENTS")) {
            sendToRoot(connection_, window, "_NET_REQUEST_FRAME_EXTENTS", {});
            frame = waitForFrameExtents();
        }
    }
    // Through Qt, so that it writes this place into the window's hints as the
    // client area's own (static gravity), which managers keep at the first map.
    window_.windowHandle()->setPosition(clientOriginFor(window_.size(), frame.value_or(QMargins())));
    if (!managed_)
        return; // no frame will come: the client area stays centred
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { follow(); });
}

bool WindowPlacement::managerRunning()
{
    // A manager names a window of its own on the root, which names itself
    // again; a stale name left by one that ended does not.
    const auto root = rootOf(connection_, static_cast<xcb_window_t>(window_.winId()));
    const auto check = property(connection_, root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    if (check.empty())
        return false;
    const auto self = property(connection_, check[0], "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    return !self.empty() && self[0] == check[0];
}

bool WindowPlacement::managerSupports(const char* atomName)
{
    const auto root = rootOf(connection_, static_cast<xcb_window_t>(window_.winId()));
    const auto supported = property(connection_, root, "_NET_SUPPORTED", XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), internAtom(connection_, atomName)) != supported.end();
}

std::optional<QMargins> WindowPlacement::frameExtents()
{
    const auto items = property(connection_, static_cast<xcb_window_t>(window_.winId()), "_NET_FRAME_EXTENTS",
                                XCB_ATOM_CARDINAL);
    if (items.size() != 4)
        return std::nullopt;
    // Left, right, top, bottom.
    return QMargins(static_cast<int>(items[0]), static_cast<int>(items[2]), static_cast<int>(items[1]),
                    static_cast<int>(items[3]));
}

std::optional<QMargins> WindowPlacement::waitForFrameExtents()
{
    const auto deadline = std::chrono::steady_clock::now() + extentsPatience;
    for (;;) {
        if (const auto frame = frameExtents())
            return frame;
        discardEvents(connection_);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection_))
            return std::nullopt;
        pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
        poll(&readable, 1, static_cast<int>(left.count()));
    }
}

QPoint WindowPlacement::clientOriginFor(QSize client, const QMargins& frame) const
{
    const QScreen* screen = window_.screen();
    const QRect area = screen ? screen->geometry() : QRect();
    const QSize outer = client.grownBy(frame);
    const QPoint frameOrigin(area.x() + (area.width() - outer.width()) / 2,
                             area.y() + (area.height() - outer.height()) / 2);
    return frameOrigin + QPoint(frame.left(), frame.top());
}

void WindowPlacement::follow()
{
    // Any event on the window may be the one that completes its frame; each
    // one only prompts a fresh look at where the window is now.
    bool prompted = discardEvents(connection_);
    while (prompted && !settled_ && !xcb_connection_has_error(connection_)) {
        settleIfCentred();
        prompted = discardEvents(connection_, true);
    }
    if (settled_ || xcb_connection_has_error(connection_)) {
        // The window is the user's to move from now on.
        notifier_->setEnabled(false);
        const std::uint32_t none = 0;
        xcb_change_window_attributes(connection_, static_cast<xcb_window_t>(window_.winId()), XCB_CW_EVENT_MASK,
                                     &none);
        xcb_flush(connection_);
    }
}

void WindowPlacement::settleIfCentred()
{
    const auto window = static_cast<xcb_window_t>(window_.winId());
    const auto attributes = owned(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return;
    const auto frame = frameExtents();
    if (!frame)
        return; // framed but its frame not yet told: wait for it
    const auto geometry = owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!geometry)
        return;
    const auto origin = owned(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, geometry->root, 0, 0), nullptr));
    if (!origin)
        return;
    const QSize client(geometry->width, geometry->height);
    const QPoint target = clientOriginFor(client, *frame);
    if (QPoint(origin->dst_x, origin->dst_y) == target || moves_ == maxMoves) {
        settled_ = true;
        return;
    }
    ++moves_;
    moveClient(target, client);
}

void WindowPlacement::moveClient(QPoint origin, QSize client)
{
    // Past Qt, whose idea of the place may lag behind the manager's.
    const auto window = static_cast<xcb_window_t>(window_.winId());
    if (managerSupports("_NET_MOVERESIZE_WINDOW")) {
        // Static gravity: the place given is the client area's. The size goes
        // along unchanged, as some managers take it whatever the flags say.
        const std::uint32_t flags = staticGravity | 0xfu << 8 | 1u << 12;
        sendToRoot(connection_, window, "_NET_MOVERESIZE_WINDOW",
                   {flags, static_cast<std::uint32_t>(origin.x()), static_cast<std::uint32_t>(origin.y()),
                    static_cast<std::uint32_t>(client.width()), static_cast<std::uint32_t>(client.height())});
        return;
    }
    const std::uint32_t place[] = {static_cast<std::uint32_t>(origin.x()), static_cast<std::uint32_t>(origin.y())};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    xcb_flush(connection_);
}

} // namespace forms
