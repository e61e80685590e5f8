/*
 * Starts the program under test as a child process on a given X display, with its files named
 * after a base that is new for each run in the scratch folder. Stderr always goes to the base's
 * .stderr file, and for the traced build stdout goes to .trace, which the TraceLog member follows.
 * A held fill is set up by creating a .hold file before launch; releaseFill() removes it. The
 * destructor kills the pid given to alsoStop, if any, and then stops the child.
 */
#include "program_run.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace e2e {

std::string programPath(Build build)
{
    return build == Build::Traced ? ZIVOZADA_TRACED_EXE : ZIVOZADA_EXE;
}

std::string framePicturesSourceDir() { return FRAME_PICTURES_SOURCE_DIR; }

namespace {

std::string nextRunBase(const TempDir& scratch)
{
    // Counts across the whole test process, so the runs in one scratch folder get run1, run2 and
    // so on and never share files.
    static int runs = 0;
    return scratch.file("run" + std::to_string(++runs));
}

} // namespace

ProgramRun::ProgramRun(const std::string& display, const TempDir& scratch, const RunOptions& options)
    : base_(nextRunBase(scratch)), trace_(base_ + ".trace")
{
    const std::string runtimeDir = scratch.file("xdg-runtime");
    // The result is not checked, so a folder left by an earlier run in the same scratch folder is
    // simply reused.
    mkdir(runtimeDir.c_str(), 0700);
    LaunchOptions launch;
    launch.argv = options.wrapper;
    launch.argv.push_back(options.executable.empty() ? programPath(options.build) : options.executable);
    launch.argv.insert(launch.argv.end(), options.arguments.begin(), options.arguments.end());
    launch.environment = {
        {"DISPLAY", display},
        {"QT_QPA_PLATFORM", "xcb"},
        {"XDG_RUNTIME_DIR", runtimeDir},
        {"WAYLAND_DISPLAY", std::nullopt},
    };
    if (options.holdInFill) {
        // The file exists before the program starts, so its first pump finds it and holds.
        std::ofstream(base_ + ".hold").put('\n');
        launch.environment["ZIVOZADA_HOLD_IN_FILL"] = base_ + ".hold";
    }
    launch.workingDirectory = options.workingDirectory.empty() ? scratch.path() : options.workingDirectory;
    launch.stderrPath = base_ + ".stderr";
    if (options.build == Build::Traced)
        launch.stdoutPath = base_ + ".trace";
    process_ = std::make_unique<ChildProcess>(launch);
}

void ProgramRun::releaseFill() { std::remove((base_ + ".hold").c_str()); }

ProgramRun::~ProgramRun()
{
    // extra_ stays -1 unless alsoStop() was called, so kill() is only sent to a pid a test handed
    // over.
    if (extra_ > 0)
        kill(extra_, SIGKILL);
    process_->stop();
}

} // namespace e2e
