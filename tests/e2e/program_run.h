#pragma once

#include "child_process.h"
#include "trace_log.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// Exactly as the window's title bar must read it.
inline constexpr std::string_view windowTitle =
    "        Quorix vs Drel         For symmetrical port timing the short is more vibration free; "
    "for asymmetrical, they are comparable.             Use:  , . / mouse      ESC to Quit";

enum class Build {
    Plain,  // the program as shipped
    Traced, // the same program logging its state once a pass
};

std::string programPath(Build build);
// Where the build took the frame pictures from.
std::string framePicturesSourceDir();

struct RunOptions {
    Build build = Build::Plain;
    std::string executable;            // instead of the built one
    std::vector<std::string> wrapper;  // run the program under this command
    std::string workingDirectory;      // empty: the scratch folder
    // After the executable; for fixtures only, as the program takes none.
    std::vector<std::string> arguments;
    // Traced build: stays in the first pump of the frame table's fill, with
    // frame 0 shown, until releaseFill(); so that what a test looks at or
    // sends then is certain to come before the loop starts.
    bool holdInFill = false;
};

// One run of the program on a display, with its stderr (and for the traced
// build its log) in files of the scratch folder.
class ProgramRun {
public:
    ProgramRun(const std::string& display, const TempDir& scratch, const RunOptions& options);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    ChildProcess& process() { return *process_; }
    TraceLog& trace() { return trace_; }
    std::string errors() const { return readFile(base_ + ".stderr"); }
    // Lets a run held in the fill go on.
    void releaseFill();
    // The program itself when it runs under a wrapper: also ended on teardown.
    void alsoStop(pid_t pid) { extra_ = pid; }

private:
    std::string base_; // the run's files are base_ + ".stderr" and ".trace"
    TraceLog trace_;
    std::unique_ptr<ChildProcess> process_;
    pid_t extra_ = -1;
};

} // namespace e2e
