#pragma once

#include "runtime.h"
#include "zivozada.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

// Stands in for the runtime in tests: counts pumps and runs what a test
// scripted for each one; the end of the program and raised errors unwind as
// exceptions, so a test sees where they happened.
struct ProgramEnded {};

struct ErrorRaised {
    int number;
    std::string detail;
};

class ScriptedRuntime : public forms::Runtime {
public:
    int pumps = 0;
    std::function<void(int pump)> onPump;

    void doEvents() override
    {
        ++pumps;
        if (onPump)
            onPump(pumps);
    }
    [[noreturn]] void endProgram() override { throw ProgramEnded{}; }
    [[noreturn]] void raiseError(const forms::ErrorKind& kind, const std::string& detail) override
    {
        throw ErrorRaised{kind.number, detail};
    }
};

ScriptedRuntime& scriptedRuntime();

// A table cell for a playback variable: a value, or empty.
using Cell = std::optional<int>;
inline constexpr Cell empty = std::nullopt;

inline forms::Variant cell(Cell value)
{
    return value ? forms::Variant(*value) : forms::Variant();
}

inline bool holds(const forms::Variant& variable, Cell expected)
{
    if (!expected)
        return variable.isEmpty();
    return variable.kind() == forms::Variant::Kind::Integer && variable == *expected;
}

inline std::string show(const forms::Variant& v)
{
    return v.isEmpty() ? std::string("empty") : std::to_string(v.toDouble());
}

// Sends a key's character code through the handler, as the runtime does.
inline void press(Zivozada& window, char character)
{
    std::int16_t code = static_cast<std::int16_t>(character);
    window.Picture1_KeyPress(code);
}

inline void move(Zivozada& window, float x, float y)
{
    std::int16_t button = 0, shift = 0;
    window.Picture1_MouseMove(button, shift, x, y);
}

// A window whose loop a test drives pass by pass.
class WindowInLoop : public testing::Test {
protected:
    Zivozada window;

    // Activation without its endless loop.
    void start()
    {
        window.fillFrameTable();
        window.setPlaybackState();
    }
    // Start, then run until the loop shows `frame` in its initial run.
    void startAt(int frame)
    {
        start();
        passes(frame);
    }
    void passes(int count)
    {
        for (int i = 0; i < count; ++i) {
            window.applyMotionCommand();
            window.showFrame();
        }
    }
    int frame() const { return window.l.toLong(); }
    // The entry of the frame table that Picture1 shows, or -1.
    int shown()
    {
        const forms::PictureRef& picture = window.pictureBox("Picture1").picture();
        for (int i = 0; i < 24; ++i)
            if (window.frameTable()[static_cast<std::size_t>(i)] == picture)
                return i;
        return -1;
    }
};
