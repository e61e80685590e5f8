// Figures of the program under a private Xvfb, printed for a person to read:
// time from start to frame 0 on screen, beside a bare Qt window showing the
// same picture, launched in turn so that both meet the same load; passes per
// second in the slow start and with the pointer at three places; peak
// resident memory. Run by hand; it asserts
// nothing. An argument names another build of the program to time the start
// of, for comparisons.
#include "frame_matcher.h"
#include "program_run.h"
#include "x_session.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto patience = 30s;
// Even, so that each program is launched first in a round as often as the other.
constexpr int launches = 8;
constexpr std::string_view bareQtTitle = "Bare Qt window";

std::optional<long> statusKilobytes(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return std::nullopt;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Milliseconds from launching a program to a screenshot of its window
// (`title`) that shows frame 0.
std::optional<double> timeToFirstFrame(const TempDir& scratch, const XServer& server, XSession& x,
                                       const FrameMatcher& frames, const RunOptions& options,
                                       std::string_view title)
{
    const auto started = Clock::now();
    ProgramRun run(server.display(), scratch, options);
    const auto deadline = started + patience;
    std::optional<XWindow> window;
    while (Clock::now() < deadline) {
        if (!window)
            window = x.findWindow(title);
        if (window && x.viewable(*window) && frames.identify(x.grab(*window)).index == 0)
            return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        TempDir scratch;
        XServer server(scratch);
        XSession x(server.display());
        x.movePointer({0, 0});
        const FrameMatcher frames;

        RunOptions startOptions;
        if (argc > 1)
            startOptions.executable = argv[1];
        RunOptions bareQt;
        bareQt.executable = BARE_QT_WINDOW_EXE;
        bareQt.arguments = {framePicturesSourceDir() + "/frame_00.jpg"};
        // One launch of each untimed, so that neither pays for a cold start.
        timeToFirstFrame(scratch, server, x, frames, startOptions, windowTitle);
        timeToFirstFrame(scratch, server, x, frames, bareQt, bareQtTitle);
        std::vector<double> ours, reference;
        for (int i = 0; i < launches; ++i) {
            // Each goes first in every other round.
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn + i) % 2 == 0) {
                    if (const auto ms = timeToFirstFrame(scratch, server, x, frames, startOptions, windowTitle))
                        ours.push_back(*ms);
                } else if (const auto ms = timeToFirstFrame(scratch, server, x, frames, bareQt, bareQtTitle)) {
                    reference.push_back(*ms);
                }
            }
        }
        auto report = [](const char* what, const std::vector<double>& times) {
            std::printf("start to frame 0 on screen, %s: ", what);
            for (double ms : times)
                std::printf("%.0f ", ms);
            if (!times.empty())
                std::printf("ms; median %.1f ms\n", median(times));
            else
                std::printf("frame 0 never appeared\n");
        };
        report("this program", ours);
        report("bare Qt window", reference);
        if (!ours.empty() && !reference.empty())
            std::printf("start ratio, this program / bare Qt window (medians of %d launches each, in turn): %.2f\n",
                        launches, median(ours) / median(reference));

        RunOptions traced;
        traced.build = Build::Traced;
        ProgramRun run(server.display(), scratch, traced);
        const auto window = x.waitForWindow(windowTitle, patience);
        if (!window) {
            std::printf("no window: %s\n", run.errors().c_str());
            return 1;
        }
        TraceLog& trace = run.trace();
        const auto looping = trace.waitFor([](const Pass& p) { return p.looping(); }, 0, patience);
        if (!looping) {
            std::printf("the loop never started\n");
            return 1;
        }
        constexpr double seconds = 3.0;
        const auto slow = trace.rateOver(*looping + 1, 1.0, patience);
        std::printf("passes per second in the slow start (k = 1000000) over 1 s: %.1f\n", slow.value_or(0));

        // The pace that each place of the pointer sets, from the top left
        // corner (k = 0, one count a pass) to the bottom right one.
        const QPoint places[] = {{0, 0}, {501, 300}, {1000, 597}};
        for (const QPoint place : places) {
            const double paceBefore = Pass::value(trace.passes().back().k);
            const std::size_t from = trace.size();
            x.movePointerOver(*window, place);
            const auto moved = trace.waitFor(
                [paceBefore](const Pass& p) { return Pass::value(p.k) != paceBefore; }, from, patience);
            if (!moved) {
                std::printf("the pointer at %d,%d did not change the pace\n", place.x(), place.y());
                return 1;
            }
            const auto rate = trace.rateOver(*moved + 1, seconds, patience);
            std::size_t changed = 0, counted = 0;
            for (std::size_t i = *moved + 2; i < trace.size(); ++i, ++counted)
                changed += trace.passes()[i].l != trace.passes()[i - 1].l;
            std::printf("passes per second with the pointer at %d,%d (k = %g) over %.0f s: %.0f (a new frame in "
                        "%.1f%% of them)\n",
                        place.x(), place.y(), Pass::value(trace.passes()[*moved].k), seconds, rate.value_or(0),
                        counted ? 100.0 * static_cast<double>(changed) / static_cast<double>(counted) : 0);
        }

        x.typeKey(XK_Escape);
        run.process().waitExit(patience);

        // Memory of the program as shipped, after the same time at full speed.
        ProgramRun plain(server.display(), scratch, {});
        const auto plainWindow = x.waitForWindow(windowTitle, patience);
        if (!plainWindow) {
            std::printf("no window: %s\n", plain.errors().c_str());
            return 1;
        }
        x.movePointerOver(*plainWindow, {0, 0});
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const pid_t pid = plain.process().pid();
        std::printf("resident memory after %.0f s at full speed: peak (VmHWM) %ld kB, now (VmRSS) %ld kB\n", seconds,
                    statusKilobytes(pid, "VmHWM").value_or(-1), statusKilobytes(pid, "VmRSS").value_or(-1));
        x.typeKey(XK_Escape);
        plain.process().waitExit(patience);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window_benchmark: %s\n", e.what());
        return 1;
    }
}
