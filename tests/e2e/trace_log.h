#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// One line of the traced program's log: the window's state as one pass of the
// playback loop leaves it, just before that pass pumps events.
struct Pass {
    long number = 0;
    double time = 0; // CLOCK_MONOTONIC seconds
    std::optional<double> l, n, m, mm, nm, k, n1, m1, mm1;
    // l, n, m and mm as the pump before the pass left them, and the handlers
    // that pump ran in order: C Click, K KeyPress, M MouseMove.
    std::optional<double> l0, n0, m0, mm0;
    std::string ran;

    // An empty variable reads as 0, as in the program.
    static double value(const std::optional<double>& v) { return v.value_or(0.0); }
    bool looping() const { return n.has_value(); } // past the filling of the frame table
    std::string text;
};

std::optional<Pass> parsePass(const std::string& line);

// Follows the log file as the program writes it.
class TraceLog {
public:
    explicit TraceLog(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // Reads the lines written since the last call.
    void poll();
    const std::vector<Pass>& passes() const { return passes_; }
    std::size_t size() const { return passes_.size(); }

    // The index of the first pass at or after `from` that satisfies `condition`.
    std::optional<std::size_t> waitFor(const std::function<bool(const Pass&)>& condition, std::size_t from,
                                       std::chrono::milliseconds timeout);
    // Waits until `count` passes follow `from`; returns whether they did.
    bool waitForPasses(std::size_t from, std::size_t count, std::chrono::milliseconds timeout);

    // Passes per second over the passes from `from` for at least `seconds` of the
    // program's own clock.
    std::optional<double> rateOver(std::size_t from, double seconds, std::chrono::milliseconds timeout);

    std::string tail(std::size_t lines) const;

private:
    std::string path_;
    std::size_t offset_ = 0;
    std::string partial_;
    std::vector<Pass> passes_;
};

} // namespace e2e
