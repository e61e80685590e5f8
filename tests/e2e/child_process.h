#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// How a child ended, from its wait status.
struct ExitStatus {
    int raw = 0;

    bool exited() const;
    int code() const;
    bool signaled() const;
    int signal() const;
    bool coreDumped() const;
    std::string describe() const;
};

struct LaunchOptions {
    std::vector<std::string> argv; // argv[0] without a slash is looked up in PATH
    // On top of this process's environment: a value sets, nullopt removes.
    std::map<std::string, std::optional<std::string>> environment;
    std::string workingDirectory; // empty: this process's
    std::string stdoutPath;       // empty: /dev/null
    std::string stderrPath;       // empty: /dev/null
    int inheritedFd = -1;         // stays open in the child under its number
};

// A child process that dies with the test: it is killed when this object goes
// away and, through the parent-death signal, when the test process dies.
class ChildProcess {
public:
    explicit ChildProcess(const LaunchOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The exit status once the child has ended within `timeout`.
    std::optional<ExitStatus> waitExit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL after `grace`; reaps the child.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

private:
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
};

// A program in PATH, or empty.
std::string findInPath(const std::string& name);

// A fresh directory under TMPDIR, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);

} // namespace e2e
