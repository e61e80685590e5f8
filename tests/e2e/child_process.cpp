/*
 * Starts and supervises child processes for end-to-end tests, and also provides scratch
 * directories and file reading. The constructor resolves the program, builds argv and envp, and
 * opens the output files before forking. The child then rewires its standard streams and calls
 * execve, while the parent keeps only the pid. running() reaps the child with a non-blocking
 * waitpid and caches the status. waitExit polls through running(), and stop() moves from SIGTERM
 * to SIGKILL before reaping. Once status_ is set, the pid is never waited on again.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The current environment, which environmentWith copies entry by entry.
extern char** environ;

namespace e2e {

bool ExitStatus::exited() const { return WIFEXITED(raw); }
// Returns -1 when the child did not exit normally, so a death by signal never reads as exit code
// 0.
int ExitStatus::code() const { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }
bool ExitStatus::signaled() const { return WIFSIGNALED(raw); }
// Returns 0 when the child was not killed by a signal; 0 is no valid signal number.
int ExitStatus::signal() const { return WIFSIGNALED(raw) ? WTERMSIG(raw) : 0; }
bool ExitStatus::coreDumped() const { return WIFSIGNALED(raw) && WCOREDUMP(raw); }

std::string ExitStatus::describe() const
{
    if (exited())
        return "exited with status " + std::to_string(code());
    if (signaled())
        return std::string("killed by signal ") + strsignal(signal()) + (coreDumped() ? " (core dumped)" : "");
    // A status that is neither a normal exit nor a signal is shown as the raw number.
    return "wait status " + std::to_string(raw);
}

std::string findInPath(const std::string& name)
{
    // A name containing a slash is already a path, so it is returned without any check, which
    // matches how execve treats it.
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    // Without PATH, the search falls back to /usr/bin and /bin.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry means the current directory, so "a::b" tries "." between a and b.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        // The first executable match in PATH order wins; if none matches, the empty result is
        // rejected by the constructor.
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

namespace {

int openOutput(const std::string& path)
{
    // O_CLOEXEC keeps these descriptors out of the executed program except through the dup2
    // copies, which do not carry the flag. Truncation makes each run's output start empty.
    const int fd = path.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                                : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open " + (path.empty() ? std::string("/dev/null") : path) + ": " +
                                 std::strerror(errno));
    return fd;
}

// Keeps every variable not named in changes, then appends each change that has a value. For
// example, {"HOME": "/x", "DISPLAY": nullopt} drops both originals and adds only HOME=/x.
std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (!changes.contains(name))
            result.push_back(text);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            result.push_back(name + "=" + *value);
    }
    return result;
}

// The pointers point into `strings`, so that vector must outlive them and must not change while
// they are in use. The trailing nullptr is the terminator execve needs.
std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ChildProcess::ChildProcess(const LaunchOptions& options)
{
    if (options.argv.empty())
        throw std::invalid_argument("no program to run");
    // Copied because pointersTo needs mutable strings.
    std::vector<std::string> args = options.argv;
    const std::string program = findInPath(args[0]);
    if (program.empty())
        throw std::runtime_error(args[0] + " is not in PATH");
    // All allocation happens before fork, because after it the child may make only
    // async-signal-safe calls.
    std::vector<std::string> env = environmentWith(options.environment);
    std::vector<char*> argv = pointersTo(args);
    std::vector<char*> envp = pointersTo(env);
    const int out = openOutput(options.stdoutPath);
    const int err = openOutput(options.stderrPath);
    // Taken before fork so the child can tell whether its parent has already gone.
    const pid_t parent = getpid();

    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the child has been reparented and would
        // never receive the death signal, so it quits at once.
        if (getppid() != parent)
            _exit(126);
        setpgid(0, 0); // own group: a stray terminal signal aimed at the test does not hit it
        // Exit code 126 marks a setup failure in the child and 127 a failed execve, both before
        // the program itself runs.
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
            _exit(126);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Stdin is /dev/null so the program never reads the test's terminal; if the open fails,
        // stdin stays inherited.
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0)
            dup2(in, STDIN_FILENO);
        if (options.inheritedFd >= 0)
            fcntl(options.inheritedFd, F_SETFD, 0);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The child holds its own copies from fork, so the parent's are no longer needed.
    close(out);
    close(err);
}

// A one-second grace keeps teardown short.
ChildProcess::~ChildProcess() { stop(std::chrono::milliseconds(1000)); }

bool ChildProcess::running()
{
    // After reaping, the pid may be reused by another process, so it is never waited on again.
    if (status_)
        return false;
    int raw = 0;
    const pid_t got = waitpid(pid_, &raw, WNOHANG);
    if (got == pid_) {
        status_ = ExitStatus{raw};
        return false;
    }
    // waitpid returns 0 while the child runs; -1 counts as not running, but leaves no status.
    return got == 0;
}

std::optional<ExitStatus> ChildProcess::waitExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Returns nullopt if running() ended without reaping the child.
    return status_;
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    // There is nothing to signal once the child has been reaped.
    if (pid_ <= 0 || !running())
        return;
    kill(pid_, SIGTERM);
    if (waitExit(grace))
        return;
    kill(pid_, SIGKILL);
    int raw = 0;
    // SIGKILL cannot be caught, so this blocking wait ends and reaps the child.
    if (waitpid(pid_, &raw, 0) == pid_)
        status_ = ExitStatus{raw};
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place, which is why the writable data() buffer is
    // used.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zivozada-e2e-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = pattern;
}

TempDir::~TempDir()
{
    // Errors are ignored because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened yields an empty string rather than an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace e2e
