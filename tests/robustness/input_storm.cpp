/*
 * Drives a window with seeded, weighted random input sent through XTest: the constructor resolves
 * every key it may type against the server's keymap, each burst draws actions from weights and
 * sends them, releaseAll lets go of whatever is still down, and describe reports what was sent.
 * Held buttons and the pointer position are tracked on the client side, so a burst can let go of a
 * button a previous one pressed. Left presses are spaced in time and place so that Qt never pairs
 * two of them into a double click. The same seed and window give the same sequence of actions.
 */
#include "input_storm.h"

#include "x_session.h"

#include <stdexcept>

// Xlib last: its macros (None, Bool, Status ...) clash with Qt's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace robustness {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Qt pairs two left presses within 400 ms and 5 pixels (its defaults on X);
// these margins stay well clear of both.
constexpr auto leftPressesApart = 700ms;
// Compared against the squared distance in leftPressSafeAt, so any press at least this far from
// the last left press counts as far.
constexpr int leftPressesApartPixels = 48;

// The order here indexes weights, and actionCount sizes that array, so a new action needs a weight
// at the same position.
enum Action {
    Printable,
    ControlKey,
    KeypadKey,
    ModifierAlone,
    ShiftCombo,
    CtrlCombo,
    AltCombo,
    CtrlAltCombo,
    MoveInside,
    MoveOutside,
    LeftClick,
    RightClick,
    MiddleClick,
    Wheel,
    Hold,
    LetGo,
    actionCount
};

// Mostly typing and pointer movement, as a user would; enough clicks and
// holds to keep scrub mode toggling and the pointer grabbed now and then.
constexpr double weights[actionCount] = {
    26, // Printable
    8,  // ControlKey
    6,  // KeypadKey
    3,  // ModifierAlone
    3,  // ShiftCombo
    5,  // CtrlCombo
    4,  // AltCombo
    1,  // CtrlAltCombo
    24, // MoveInside
    6,  // MoveOutside
    3,  // LeftClick
    2,  // RightClick
    2,  // MiddleClick
    2,  // Wheel
    2,  // Hold
    3,  // LetGo
};

// Only 1 and 2 are told apart; every other button, 3 included, is named right.
const char* buttonName(int button) { return button == 1 ? "left" : button == 2 ? "middle" : "right"; }

} // namespace

// Throws if the keymap lacks what the storm needs; the display is closed before the throw, because
// the destructor does not run for a constructor that throws.
InputStorm::InputStorm(const std::string& display, QRect window, std::uint64_t seed)
    : window_(window), random_(seed)
{
    display_ = e2e::openDisplayWithXTest(display);
    // The whole default screen, from which outside() draws points.
    screen_ = QRect(0, 0, DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_)));

    // 95 keysyms, space through tilde; those absent from the keymap end up in missing_, not in
    // printable_.
    for (unsigned long c = 0x20; c <= 0x7e; ++c) // Latin-1 keysyms are the character codes
        addKey(printable_, c);
    // Every printable keysym is at most 0xff, so only letters pass ctrlSafe here and letters_
    // holds just the letters the keymap has.
    for (const Key& key : printable_) {
        if (key.ctrlSafe)
            letters_.push_back(key);
    }
    for (unsigned long keysym : {XK_Return, XK_Tab, XK_BackSpace, XK_Delete, XK_Insert, XK_Home, XK_End, XK_Prior,
                                 XK_Next, XK_Left, XK_Right, XK_Up, XK_Down, XK_F1, XK_F2, XK_F3, XK_F4, XK_F5,
                                 XK_F6, XK_F7, XK_F8, XK_F9, XK_F10, XK_F11, XK_F12})
        addKey(controlKeys_, keysym);
    for (unsigned long keysym :
         {XK_KP_0, XK_KP_1, XK_KP_2, XK_KP_3, XK_KP_4, XK_KP_5, XK_KP_6, XK_KP_7, XK_KP_8, XK_KP_9, XK_KP_Decimal,
          XK_KP_Add, XK_KP_Subtract, XK_KP_Multiply, XK_KP_Divide, XK_KP_Enter, XK_KP_Home, XK_KP_End, XK_KP_Left,
          XK_KP_Right, XK_KP_Up, XK_KP_Down, XK_KP_Prior, XK_KP_Next, XK_KP_Insert, XK_KP_Delete, XK_KP_Begin})
        addKey(keypad_, keysym);
    for (unsigned long keysym :
         {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R, XK_Super_L, XK_Super_R})
        addKey(modifiers_, keysym);
    // Keycode 0 means the keymap has no such key, which the check below rejects.
    shift_ = XKeysymToKeycode(display_, XK_Shift_L);
    ctrl_ = XKeysymToKeycode(display_, XK_Control_L);
    alt_ = XKeysymToKeycode(display_, XK_Alt_L);
    if (printable_.empty() || letters_.empty() || !shift_ || !ctrl_ || !alt_) {
        XCloseDisplay(display_);
        throw std::runtime_error("the server's keymap lacks the keys the storm types");
    }

    // Seeds pointer_ with the real position, so the first comparison in leftPressSafeAt is against
    // where the pointer actually is.
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask);
    pointer_ = QPoint(x, y);
}

InputStorm::~InputStorm()
{
    if (display_)
        XCloseDisplay(display_);
}

// Every fake key or button event and every movement adds to events_, apart from the per-kind
// counts kept by count.
void InputStorm::fakeKey(unsigned char code, bool down)
{
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    ++events_;
}

void InputStorm::fakeButton(int button, bool down)
{
    XTestFakeButtonEvent(display_, static_cast<unsigned>(button), down ? True : False, CurrentTime);
    ++events_;
}

// A keysym with no keycode is remembered by name for describe and skipped, so the storm runs on a
// partial keymap; Escape is refused outright.
void InputStorm::addKey(std::vector<Key>& into, unsigned long keysym)
{
    if (keysym == XK_Escape)
        throw std::logic_error("the storm never types Escape");
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0) {
        const char* name = XKeysymToString(keysym);
        missing_.push_back(name ? name : std::to_string(keysym));
        return;
    }
    // On the first (plain) or second (Shift) level of its key, as XSession::typeKey.
    const bool shift = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym &&
                       XkbKeycodeToKeysym(display_, code, 0, 1) == keysym;
    const bool letter = (keysym >= 'a' && keysym <= 'z') || (keysym >= 'A' && keysym <= 'Z');
    // Keysyms above Latin-1 type no character unless they fall in the keypad range from KP_Space
    // to KP_9, so Return or F1 count as safe with Ctrl while KP_0 or KP_Enter do not.
    const bool typesNothingPrintable = keysym > 0xff && (keysym < XK_KP_Space || keysym > XK_KP_9);
    // With Ctrl, "[", "{" and "3" (from the keypad too) type character 27;
    // only letters (1..26) and keys without a character are sure not to.
    into.push_back({code, shift, letter || typesNothingPrintable, keysym});
}

// A uniform choice over the whole list.
const InputStorm::Key& InputStorm::pick(const std::vector<Key>& keys)
{
    return keys[std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(random_)];
}

// Checks every modifier before anything is sent, so a refused combination leaves no key down.
// Shift is added only when the key needs it and the caller did not pass it: Ctrl with "A" sends
// Ctrl, Shift and A down, then A, Shift and Ctrl up, in reverse order.
void InputStorm::type(const Key& key, const std::vector<unsigned char>& modifiers)
{
    bool withShift = false;
    for (unsigned char m : modifiers) {
        if (m == ctrl_ && !key.ctrlSafe)
            throw std::logic_error("Ctrl with a key that may type character 27");
        withShift = withShift || m == shift_;
    }
    const bool addShift = key.shift && !withShift;
    for (unsigned char m : modifiers)
        fakeKey(m, true);
    if (addShift)
        fakeKey(shift_, true);
    fakeKey(key.code, true);
    fakeKey(key.code, false);
    if (addShift)
        fakeKey(shift_, false);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        fakeKey(*m, false);
}

// Motion is absolute on the default screen; pointer_ then records the last position sent, not one
// read back from the server.
void InputStorm::moveTo(QPoint p)
{
    XTestFakeMotionEvent(display_, DefaultScreen(display_), p.x(), p.y(), CurrentTime);
    ++events_;
    pointer_ = p;
}

// QRect right() and bottom() are inclusive, so the edge pixels of the window can be drawn too.
QPoint InputStorm::inside()
{
    return {std::uniform_int_distribution<int>(window_.left(), window_.right())(random_),
            std::uniform_int_distribution<int>(window_.top(), window_.bottom())(random_)};
}

// Redraws from the whole screen until a point falls outside window_.
QPoint InputStorm::outside()
{
    for (;;) {
        const QPoint p(std::uniform_int_distribution<int>(screen_.left(), screen_.right())(random_),
                       std::uniform_int_distribution<int>(screen_.top(), screen_.bottom())(random_));
        if (!window_.contains(p))
            return p;
    }
}

// Safe without conditions for the first left press ever, and for the first left press of a burst
// once 700 ms have passed since the last burst that had one was synced. Otherwise it must be a
// real movement away and at least 48 pixels off: from (100,100), (130,140) gives 900 + 1600 =
// 2500, which is at least 2304, so it is safe.
bool InputStorm::leftPressSafeAt(QPoint p) const
{
    if (!leftEverPressed_)
        return true;
    if (!leftInBurst_ && Clock::now() - lastLeftSynced_ >= leftPressesApart)
        return true;
    // Close in time: far in place, and reached by a movement, which Qt sees
    // wherever it could see the press and which makes it forget the last one.
    const QPoint d = p - lastLeftAt_;
    return p != pointer_ && d.x() * d.x() + d.y() * d.y() >= leftPressesApartPixels * leftPressesApartPixels;
}

// Up to 20 redraws, on the same side of the window as p was; on false the caller drops the action
// and sends nothing.
bool InputStorm::placeForLeftPress(QPoint& p)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (leftPressSafeAt(p))
            return true;
        p = window_.contains(p) ? inside() : outside();
    }
    return false;
}

// Records where the left press happened before sending it; only buttons 1 to 3 are kept in held_,
// so wheel buttons 4 to 7 are never seen as held.
void InputStorm::press(int button)
{
    if (button == 1) {
        leftEverPressed_ = true;
        leftInBurst_ = true;
        lastLeftAt_ = pointer_;
    }
    fakeButton(button, true);
    if (button <= 3)
        held_[button] = true;
}

void InputStorm::release(int button)
{
    fakeButton(button, false);
    if (button <= 3)
        held_[button] = false;
}

// leftInBurst_ starts false here, so the 700 ms rule applies again to the first left press of
// every burst.
void InputStorm::burst(int actions)
{
    std::discrete_distribution<int> choose(std::begin(weights), std::end(weights));
    const auto coin = [this](double p) { return std::bernoulli_distribution(p)(random_); };
    leftInBurst_ = false;
    for (int i = 0; i < actions; ++i) {
        const int action = choose(random_);
        switch (action) {
        case Printable:
            type(pick(printable_), {});
            count("key: printable character");
            break;
        case ControlKey:
            type(pick(controlKeys_), {});
            count("key: control, navigation or function");
            break;
        case KeypadKey:
            type(pick(keypad_), {});
            count("key: keypad");
            break;
        case ModifierAlone:
            if (!modifiers_.empty()) {
                type(pick(modifiers_), {});
                count("key: modifier alone");
            }
            break;
        case ShiftCombo:
            type(pick(coin(0.5) ? controlKeys_ : keypad_), {shift_});
            count("combo: Shift + control, navigation, function or keypad key");
            break;
        case CtrlCombo:
            type(pick(coin(0.5) ? letters_ : controlKeys_), {ctrl_});
            count("combo: Ctrl + letter or control, navigation, function key");
            break;
        case AltCombo: {
            const int which = std::uniform_int_distribution<int>(0, 2)(random_);
            type(pick(which == 0 ? printable_ : which == 1 ? controlKeys_ : keypad_), {alt_});
            count("combo: Alt + any key");
            break;
        }
        case CtrlAltCombo:
            type(pick(letters_), {ctrl_, alt_});
            count("combo: Ctrl + Alt + letter");
            break;
        case MoveInside:
            moveTo(inside());
            count("pointer: move inside the window");
            break;
        case MoveOutside:
            moveTo(outside());
            count("pointer: move outside the window");
            break;
        // A held left button is released instead of clicked, so a click never lands on a button
        // that is already down.
        case LeftClick: {
            if (held_[1]) {
                release(1);
                count(window_.contains(pointer_) ? "button: let go of left inside" : "button: let go of left outside");
                break;
            }
            QPoint p = inside();
            if (!placeForLeftPress(p))
                break;
            moveTo(p);
            press(1);
            release(1);
            count("button: left click");
            break;
        }
        case RightClick:
        case MiddleClick: {
            const int button = action == RightClick ? 3 : 2;
            const std::string where = window_.contains(pointer_) ? " inside" : " outside";
            if (held_[button]) {
                release(button);
                count(std::string("button: let go of ") + buttonName(button) + where);
                break;
            }
            press(button);
            release(button);
            count(std::string("button: ") + buttonName(button) + " click" + where);
            break;
        }
        // A button already held is not pressed again; left holds follow the same spacing rule as
        // left clicks.
        case Hold: {
            const int button = std::uniform_int_distribution<int>(1, 3)(random_);
            if (held_[button])
                break;
            QPoint p = coin(0.8) ? inside() : outside();
            if (button == 1 && !placeForLeftPress(p))
                break;
            moveTo(p);
            press(button);
            count(std::string("button: hold ") + buttonName(button) +
                  (window_.contains(p) ? " from inside" : " from outside"));
            break;
        }
        case Wheel: {
            const int button = std::uniform_int_distribution<int>(4, 7)(random_);
            press(button);
            release(button);
            count("button: wheel turn (4..7)");
            break;
        }
        // Picks one of the held buttons at random; with none held nothing is sent and nothing is
        // counted.
        case LetGo: {
            std::vector<int> down;
            for (int button = 1; button <= 3; ++button) {
                if (held_[button])
                    down.push_back(button);
            }
            if (down.empty())
                break;
            const int button = down[std::uniform_int_distribution<std::size_t>(0, down.size() - 1)(random_)];
            release(button);
            count(std::string("button: let go of ") + buttonName(button) +
                  (window_.contains(pointer_) ? " inside" : " outside"));
            break;
        }
        }
    }
    // XSync waits until the server has processed the burst, so lastLeftSynced_ is taken after the
    // last left press has really been delivered.
    XSync(display_, False);
    if (leftInBurst_)
        lastLeftSynced_ = Clock::now();
}

// Releases only the held buttons, but sends a key-up for every modifier key and for Shift, Ctrl
// and Alt even if they are not down.
void InputStorm::releaseAll()
{
    for (int button = 1; button <= 3; ++button) {
        if (held_[button])
            release(button);
    }
    for (const Key& key : modifiers_)
        fakeKey(key.code, false);
    for (unsigned char m : {shift_, ctrl_, alt_})
        fakeKey(m, false);
    XSync(display_, False);
}

// One line per counted kind, then the total of actions and the keysyms the keymap lacked.
std::string InputStorm::describe() const
{
    std::string text;
    for (const auto& [kind, n] : sent_)
        text += "  " + kind + ": " + std::to_string(n) + "\n";
    text += "  all actions: " + std::to_string(total_) + "\n";
    if (!missing_.empty()) {
        text += "  not on the keymap, not sent:";
        for (const std::string& name : missing_)
            text += " " + name;
        text += "\n";
    }
    return text;
}

} // namespace robustness
