/*
 * Drives an X display for end-to-end tests. XServer starts Xvfb and learns the display it picked
 * through a pipe. XSession opens a connection that has XTEST, finds windows by WM_NAME among the
 * root's children and what their frames hold, reads properties, geometry and size hints, fakes
 * pointer and key input, and grabs a window's client area as an RGB32 image. Queries that can hit
 * a vanished window are followed by takeError, which syncs and clears a process-wide error count
 * kept by countError. Grabs try a cached shared-memory image first, rebuilt when the size changes,
 * and fall back to XGetImage.
 */
#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

// Xlib last: its macros (None, Bool, Status ...) clash with Qt's headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace e2e {

namespace {

using namespace std::chrono_literals;

// Windows vanish under us when the program ends; such errors are expected,
// and Xlib's default handler would end the test process.
int pendingErrors = 0;
// Returning 0 lets Xlib carry on. The count is global, so it is shared by every connection in the
// process; takeError reads and clears it after a sync.
int countError(Display*, XErrorEvent*)
{
    ++pendingErrors;
    return 0;
}

// Reads one byte at a time until a newline, so nothing past the line is consumed. Timeout, end of
// file or a read error all give an empty string, and any partial line is dropped. A poll that
// times out or is interrupted loops back to the deadline check. For example, "7\n" yields "7".
std::string readLineWithin(int fd, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got <= 0)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
}

// An X image in pixels of Format_RGB32, copied; null if the layout is unknown.
QImage toQImage(const XImage& image, QSize size)
{
    // Only 32-bit little-endian pixels with 0xRRGGBB masks can be copied straight into RGB32. Any
    // other layout returns null, so grab falls back to reading one pixel at a time.
    const bool direct = image.bits_per_pixel == 32 && image.byte_order == LSBFirst && image.red_mask == 0xff0000 &&
                        image.green_mask == 0xff00 && image.blue_mask == 0xff;
    if (!direct)
        return {};
    QImage result(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(result.scanLine(y));
        // Source rows are stepped by bytes_per_line, which may be padded beyond width * 4. The
        // source's top byte is ignored and alpha is forced opaque.
        const auto* source = reinterpret_cast<const quint32*>(image.data + y * image.bytes_per_line);
        for (int x = 0; x < size.width(); ++x)
            row[x] = 0xff000000u | (source[x] & 0xffffffu);
    }
    return result;
}

} // namespace

// Reading the window through the socket takes tens of milliseconds; through
// shared memory about one, so that polling sees every frame.
struct XSession::SharedImage {
    Display* display = nullptr;
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    QSize size;

    // Detaching and syncing first makes the server let go of the segment before the local image
    // and the mapping go. The -1 test skips a shmat that failed.
    ~SharedImage()
    {
        if (image) {
            XShmDetach(display, &segment);
            XSync(display, False);
            XDestroyImage(image);
        }
        if (segment.shmaddr && segment.shmaddr != reinterpret_cast<char*>(-1))
            shmdt(segment.shmaddr);
    }
};

// With -displayfd, Xvfb picks a free display itself and writes its number to the given descriptor.
// The write end is handed to the child as inheritedFd. O_CLOEXEC keeps the read end out of the
// child.
XServer::XServer(const TempDir& scratch, int width, int height)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    LaunchOptions options;
    options.argv = {"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                    std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"};
    options.stderrPath = scratch.file("xvfb.log");
    options.inheritedFd = pipeFds[1];
    // If spawning throws, both pipe ends are closed before the exception goes on.
    try {
        process_ = std::make_unique<ChildProcess>(options);
    } catch (...) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        throw;
    }
    // Closing the parent's copy of the write end leaves Xvfb as its only holder, so the read sees
    // end of file if Xvfb dies before writing. That ends the wait early with an empty number.
    close(pipeFds[1]);
    const std::string number = readLineWithin(pipeFds[0], 30s);
    close(pipeFds[0]);
    // An empty number means timeout, early exit or a bad read. The exception carries Xvfb's log.
    if (number.empty())
        throw std::runtime_error("Xvfb did not start: " + readFile(scratch.file("xvfb.log")));
    display_ = ":" + number;
}

XServer::~XServer() = default;

_XDisplay* openDisplayWithXTest(const std::string& display)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        throw std::runtime_error("cannot open display " + display);
    int event = 0, error = 0, major = 0, minor = 0;
    // Input is faked through XTEST, so a server without it is refused here. The connection is
    // closed before throwing.
    if (!XTestQueryExtension(connection, &event, &error, &major, &minor)) {
        XCloseDisplay(connection);
        throw std::runtime_error("the X server has no XTEST extension");
    }
    return connection;
}

XSession::XSession(const std::string& display)
{
    // The handler is process-wide and installed before the first request, so errors from opening
    // onwards are counted rather than ending the test process.
    XSetErrorHandler(countError);
    display_ = openDisplayWithXTest(display);
}

XSession::~XSession()
{
    // The shared image detaches through display_, so it must go before the connection closes.
    shared_.reset();
    if (display_)
        XCloseDisplay(display_);
}

void XSession::sync() { XSync(display_, False); }

bool XSession::takeError()
{
    // XSync makes the server process every queued request first, so their errors are counted
    // before the check. Clearing means the answer covers everything since the previous takeError,
    // not only the latest call.
    sync();
    const bool any = pendingErrors > 0;
    pendingErrors = 0;
    return any;
}

QSize XSession::screenSize() const
{
    return {DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_))};
}

XWindow XSession::rootWindow() const
{
    return DefaultRootWindow(display_);
}

namespace {

std::vector<Window> childrenOf(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> windows;
    if (XQueryTree(display, window, &root, &parent, &children, &count))
        windows.assign(children, children + count);
    if (children)
        XFree(children);
    return windows;
}

// The root's children and, where a window manager has framed them, what the
// frames hold, two levels down.
std::vector<Window> topLevelWindows(Display* display)
{
    // Only the original root children are expanded, because topLevels is a snapshot of the size.
    // Appended windows are not walked again. For root → frame → inner → client, the list gets
    // frame, inner and client.
    std::vector<Window> windows = childrenOf(display, DefaultRootWindow(display));
    const std::size_t topLevels = windows.size();
    for (std::size_t i = 0; i < topLevels; ++i) {
        for (const Window child : childrenOf(display, windows[i])) {
            windows.push_back(child);
            for (const Window grandchild : childrenOf(display, child))
                windows.push_back(grandchild);
        }
    }
    return windows;
}

std::string asText(const XProperty& property)
{
    return {property.bytes.begin(), property.bytes.end()};
}

} // namespace

std::optional<XWindow> XSession::findWindow(std::string_view title)
{
    // Returns the first window in that order whose WM_NAME bytes equal the title exactly.
    for (const Window window : topLevelWindows(display_)) {
        if (const auto name = property(window, "WM_NAME"); name && asText(*name) == title)
            return window;
    }
    return std::nullopt;
}

std::vector<std::string> XSession::topLevelTitles()
{
    std::vector<std::string> titles;
    for (const Window window : topLevelWindows(display_)) {
        if (const auto name = property(window, "WM_NAME"))
            titles.push_back(asText(*name));
    }
    return titles;
}

std::optional<XWindow> XSession::waitForWindow(std::string_view title, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // do/while checks at least once, even with a zero timeout. A window counts only once it is
    // viewable, that is, mapped with all its ancestors mapped. Polling is every 2 ms.
    do {
        if (const auto window = findWindow(title); window && viewable(*window))
            return window;
        std::this_thread::sleep_for(2ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

bool XSession::viewable(XWindow window)
{
    XWindowAttributes attributes{};
    const bool ok = XGetWindowAttributes(display_, window, &attributes) != 0;
    // takeError runs first, so a window that vanished between listing and query reads as not
    // viewable.
    return !takeError() && ok && attributes.map_state == IsViewable;
}

std::optional<XProperty> XSession::property(XWindow window, const char* name)
{
    const Atom atom = XInternAtom(display_, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so up to 1 << 20 of them are read, and the property
    // is left in place. A type of 0 (None) means the property is absent.
    const int status = XGetWindowProperty(display_, window, atom, 0, 1 << 20, False, AnyPropertyType, &type, &format,
                                          &items, &after, &data);
    if (takeError() || status != Success || type == 0) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    XProperty result;
    char* typeName = XGetAtomName(display_, type);
    result.type = typeName ? typeName : "";
    if (typeName)
        XFree(typeName);
    result.format = format;
    // Format 8 fills bytes and format 32 fills items. Xlib hands 32-bit data back as longs, hence
    // the cast. Format 16 leaves both empty.
    if (format == 8) {
        result.bytes.assign(data, data + items);
    } else if (format == 32) {
        const long* values = reinterpret_cast<const long*>(data);
        result.items.assign(values, values + items);
    }
    XFree(data);
    return result;
}

QPoint XSession::clientOrigin(XWindow window)
{
    int x = 0, y = 0;
    Window child = 0;
    // Translating the client's (0,0) into root coordinates gives its place on screen, whatever
    // frame a manager has put around it. Any error is swallowed here.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    takeError();
    return {x, y};
}

QSize XSession::clientSize(XWindow window)
{
    XWindowAttributes attributes{};
    // attributes is zero-initialised, and grab treats the empty size it can yield as no window.
    XGetWindowAttributes(display_, window, &attributes);
    takeError();
    return {attributes.width, attributes.height};
}

XSession::SizeHints XSession::normalHints(XWindow window)
{
    XSizeHints hints{};
    long supplied = 0;
    SizeHints result;
    // A failed read or an X error returns the defaults, with neither min nor max flagged.
    if (!XGetWMNormalHints(display_, window, &hints, &supplied) || takeError())
        return result;
    result.hasMin = (hints.flags & PMinSize) != 0;
    result.hasMax = (hints.flags & PMaxSize) != 0;
    result.min = {hints.min_width, hints.min_height};
    result.max = {hints.max_width, hints.max_height};
    return result;
}

void XSession::resize(XWindow window, QSize size)
{
    XResizeWindow(display_, window, static_cast<unsigned>(size.width()), static_cast<unsigned>(size.height()));
    // The sync only makes sure the request is sent. A window manager may redirect or change it, so
    // callers check the size afterwards.
    sync();
}

XWindow XSession::inputFocus()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
}

void XSession::setInputFocus(XWindow window)
{
    // RevertToParent makes focus fall back to the parent if this window is unmapped.
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    takeError();
}

void XSession::movePointer(QPoint root)
{
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root.x(), root.y(), CurrentTime);
    sync();
}

void XSession::movePointerOver(XWindow window, QPoint client) { movePointer(clientOrigin(window) + client); }

void XSession::click()
{
    // Qt's double-click interval is 400 ms unless a desktop sets another.
    const auto apart = lastClick_ + 700ms;
    // Waiting 700 ms since the last click or double click keeps two separate clicks from merging
    // into a double click at Qt's 400 ms interval.
    if (std::chrono::steady_clock::now() < apart)
        std::this_thread::sleep_until(apart);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    sync();
    lastClick_ = std::chrono::steady_clock::now();
}

void XSession::doubleClick()
{
    const auto apart = lastClick_ + 700ms;
    if (std::chrono::steady_clock::now() < apart)
        std::this_thread::sleep_until(apart);
    // Two press/release pairs, sent back to back, arrive well within any double-click interval.
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    }
    sync();
    lastClick_ = std::chrono::steady_clock::now();
}

void XSession::typeKey(XKeySym keysym)
{
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0)
        throw std::runtime_error("no key types keysym " + std::to_string(keysym));
    // The keysym sits on the first (plain) or second (Shift) level of its key;
    // on the keypad "." is the Shift level (the plain one is Delete).
    const bool needsShift = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym &&
                            XkbKeycodeToKeysym(display_, code, 0, 1) == keysym;
    // Shift is pressed only when the keysym is not on the plain level but is on the Shift level.
    // It is released after the key, so the key event sees it held.
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    if (needsShift)
        XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (needsShift)
        XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    sync();
}

QImage XSession::grabShared(XWindow window, QSize size)
{
    // The segment is built once and reused while the size stays the same. Any other size tears it
    // down first. Without MIT-SHM a null image sends grab to XGetImage.
    if (!shared_ || shared_->size != size) {
        shared_.reset();
        if (!XShmQueryExtension(display_))
            return {};
        auto shared = std::make_unique<SharedImage>();
        shared->display = display_;
        shared->size = size;
        const int screen = DefaultScreen(display_);
        shared->image = XShmCreateImage(display_, DefaultVisual(display_, screen), static_cast<unsigned>(DefaultDepth(display_, screen)),
                                        ZPixmap, nullptr, &shared->segment, static_cast<unsigned>(size.width()),
                                        static_cast<unsigned>(size.height()));
        if (!shared->image)
            return {};
        // The segment holds exactly the image's buffer, bytes_per_line × height, and only its
        // owner may use it.
        shared->segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(shared->image->bytes_per_line) * static_cast<std::size_t>(size.height()),
                                       IPC_CREAT | 0600);
        if (shared->segment.shmid < 0) {
            XDestroyImage(shared->image);
            shared->image = nullptr;
            return {};
        }
        shared->segment.shmaddr = shared->image->data = static_cast<char*>(shmat(shared->segment.shmid, nullptr, 0));
        // Marked for removal now: it goes away with the last detach, even if the test dies.
        shmctl(shared->segment.shmid, IPC_RMID, nullptr);
        shared->segment.readOnly = False;
        // On failure the image's data is cleared before XDestroyImage, so that call does not free
        // the shm mapping. shared_ stays empty, so the next grab tries again.
        if (shared->segment.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(display_, &shared->segment) ||
            takeError()) {
            if (shared->segment.shmaddr != reinterpret_cast<char*>(-1))
                shmdt(shared->segment.shmaddr);
            shared->segment.shmaddr = nullptr;
            shared->image->data = nullptr;
            XDestroyImage(shared->image);
            shared->image = nullptr;
            return {};
        }
        shared_ = std::move(shared);
    }
    // The window is read from (0,0) into the cached image, then copied out, so the returned QImage
    // does not alias shared memory.
    if (!XShmGetImage(display_, window, shared_->image, 0, 0, AllPlanes) || takeError())
        return {};
    return toQImage(*shared_->image, size);
}

QImage XSession::grab(XWindow window)
{
    const QSize size = clientSize(window);
    // An empty size, as from a vanished window, gives a null image without any request.
    if (size.isEmpty())
        return {};
    if (QImage fast = grabShared(window, size); !fast.isNull())
        return fast;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(size.width()),
                              static_cast<unsigned>(size.height()), AllPlanes, ZPixmap);
    if (takeError() || !image) {
        if (image)
            XDestroyImage(image);
        return {};
    }
    QImage result = toQImage(*image, size);
    if (result.isNull()) {
        // Any other visual layout, a pixel at a time.
        result = QImage(size, QImage::Format_RGB32);
        // Scales a masked field to 0..255. For mask 0xf800, the shift is 11 and the field maximum
        // is 31. A field of 31 gives 255, and 16 gives 16 * 255 / 31 = 131.
        const auto channel = [](unsigned long pixel, unsigned long mask) {
            const int shift = __builtin_ctzl(mask);
            return static_cast<int>(((pixel & mask) >> shift) * 255 / (mask >> shift));
        };
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                result.setPixel(x, y, qRgb(channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                                           channel(pixel, image->blue_mask)));
            }
        }
    }
    XDestroyImage(image);
    return result;
}

} // namespace e2e
