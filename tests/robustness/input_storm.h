#pragma once

#include <QPoint>
#include <QRect>

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

struct _XDisplay;

namespace robustness {

// Random user input through XTEST on a connection of its own: every printable
// character, control, navigation, function and keypad keys, modifiers alone
// and in combinations, clicks and wheel turns of every button, and pointer
// movements in and out of the window with buttons held and let go.
//
// Two inputs are never sent, as they end the program: anything that types
// character 27 (Escape, and Ctrl with "[", "{" or a digit), and a double-click
// (two left presses close in both time and place).
class InputStorm {
public:
    // `window`: the client area in root coordinates.
    InputStorm(const std::string& display, QRect window, std::uint64_t seed);
    ~InputStorm();
    InputStorm(const InputStorm&) = delete;
    InputStorm& operator=(const InputStorm&) = delete;

    // Sends `actions` random actions and returns once the server has taken them.
    void burst(int actions);
    // Lets go of every button and key that may be down.
    void releaseAll();

    // After this the server has seen the last left press, so a left press
    // from now plus a double-click interval cannot pair with it.
    std::chrono::steady_clock::time_point lastLeftPress() const { return lastLeftSynced_; }

    long total() const { return total_; }
    // Key, button and motion events, each press and release counted.
    long events() const { return events_; }
    // One "kind: count" per line.
    std::string describe() const;

private:
    struct Key {
        unsigned char code;
        bool shift;    // typed with Shift held
        bool ctrlSafe; // with Ctrl it types no character 27
        unsigned long keysym;
    };

    void count(const std::string& kind) { ++sent_[kind]; ++total_; }
    void addKey(std::vector<Key>& into, unsigned long keysym);
    void type(const Key& key, const std::vector<unsigned char>& modifiers);
    const Key& pick(const std::vector<Key>& keys);

    void fakeKey(unsigned char code, bool down);
    void fakeButton(int button, bool down);
    void moveTo(QPoint p);
    QPoint inside();
    QPoint outside();
    bool leftPressSafeAt(QPoint p) const;
    // A place for a left press that cannot pair with the previous one.
    bool placeForLeftPress(QPoint& p);
    void press(int button);
    void release(int button);

    _XDisplay* display_ = nullptr;
    QRect window_;
    QRect screen_;
    std::mt19937_64 random_;

    std::vector<Key> printable_, letters_, controlKeys_, keypad_, modifiers_;
    unsigned char shift_ = 0, ctrl_ = 0, alt_ = 0;

    QPoint pointer_;
    bool held_[4] = {}; // buttons 1..3
    bool leftEverPressed_ = false;
    QPoint lastLeftAt_;
    bool leftInBurst_ = false;
    std::chrono::steady_clock::time_point lastLeftSynced_{};

    std::map<std::string, long> sent_;
    long total_ = 0;
    long events_ = 0;
    std::vector<std::string> missing_;
};

} // namespace robustness
