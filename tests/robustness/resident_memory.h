#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace robustness {

// Resident memory (VmRSS) of a process, in kB; none once it is gone.
std::optional<long> residentKilobytes(pid_t pid);

// Samples of one process's resident memory over a run. Growth is measured from
// the first sample after warm-up, when libraries, caches and the frame table
// have settled.
class MemorySeries {
public:
    MemorySeries(pid_t pid, std::chrono::steady_clock::duration warmUp, std::chrono::steady_clock::duration every);

    // Takes a sample if one is due; returns false once the process is gone.
    bool sampleIfDue();

    // All 0 while there are no samples.
    long first() const { return samples_.empty() ? 0 : samples_.front().kilobytes; }
    long last() const { return samples_.empty() ? 0 : samples_.back().kilobytes; }
    long peak() const;
    // The first sample taken after warm-up (the last one if none was).
    long settled() const;
    long growthSinceSettled() const { return last() - settled(); }
    // Start, after warm-up, end and peak, then the samples, for the log.
    std::string describe() const;

private:
    struct Sample {
        double seconds;
        long kilobytes;
    };
    pid_t pid_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::duration warmUp_, every_;
    std::chrono::steady_clock::time_point due_;
    std::vector<Sample> samples_;
};

} // namespace robustness
