#pragma once

#include "e2e_fixture.h"

#include <QRect>

#include <cstdint>

namespace robustness {

// The clock of the traced program's pass times.
double monotonicSeconds();

// A number from the environment, or `fallback` when it is unset or not a number.
double numberFromEnvironment(const char* name, double fallback);

// The end-to-end fixture, plus what runs of many minutes need.
class RobustnessTest : public e2e::E2eTest {
protected:
    // The client area in root coordinates.
    QRect windowOnScreen();
    pid_t programPid() { return run_->process().pid(); }
    // Fails the test, with what the program said, if it is no longer running.
    void expectRunning(const std::string& when);
};

} // namespace robustness
