/*
 * Holds the test helpers for long runs: a monotonic clock in seconds, a strict number parser for
 * environment settings, and fixture methods to locate the window and to fail with the program's
 * stderr once it has ended.
 */
#include "robustness_support.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace robustness {

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double numberFromEnvironment(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The whole text must parse as a number: "120" and "1e5" are accepted, but "12s" falls back.
    return end && *end == '\0' ? value : fallback;
}

QRect RobustnessTest::windowOnScreen() { return {x_->clientOrigin(window_), x_->clientSize(window_)}; }

void RobustnessTest::expectRunning(const std::string& when)
{
    if (run_->process().running())
        return;
    // A zero wait only collects a status that is already there. Without one, "?" is printed.
    const auto status = run_->process().waitExit(std::chrono::milliseconds(0));
    FAIL() << "the program ended " << when << ": " << (status ? status->describe() : "?") << "\nstderr:\n"
           << run_->errors();
}

} // namespace robustness
