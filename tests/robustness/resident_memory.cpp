/*
 * Measures a process's resident memory by reading the VmRSS line of /proc/<pid>/status.
 * MemorySeries takes such a reading only when its caller invokes sampleIfDue and the next sample
 * time has come. Each sample is stamped with its seconds since construction. Those stamps let
 * settled() pick the first sample at or after the warm-up, which growthSinceSettled and describe()
 * compare against the last sample.
 */
#include "resident_memory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace robustness {

std::optional<long> residentKilobytes(pid_t pid)
{
    // Once the process is gone the file does not open, getline fails at once, and the result is
    // nullopt.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return std::nullopt;
}

MemorySeries::MemorySeries(pid_t pid, std::chrono::steady_clock::duration warmUp,
                           std::chrono::steady_clock::duration every)
    : pid_(pid), start_(std::chrono::steady_clock::now()), warmUp_(warmUp), every_(every), due_(start_)
{
}

bool MemorySeries::sampleIfDue()
{
    const auto now = std::chrono::steady_clock::now();
    // due_ starts at construction, so the first call samples at once.
    if (now < due_)
        return true;
    const auto kilobytes = residentKilobytes(pid_);
    if (!kilobytes)
        return false;
    samples_.push_back({std::chrono::duration<double>(now - start_).count(), *kilobytes});
    // The next due time counts from now, not from the old due time, so late calls never produce a
    // burst of catch-up samples.
    due_ = now + every_;
    return true;
}

long MemorySeries::peak() const
{
    if (samples_.empty())
        return 0;
    return std::max_element(samples_.begin(), samples_.end(),
                            [](const Sample& a, const Sample& b) { return a.kilobytes < b.kilobytes; })
        ->kilobytes;
}

long MemorySeries::settled() const
{
    const double warmUp = std::chrono::duration<double>(warmUp_).count();
    // With a 10 s warm-up and samples at 0, 2, 4 … s, this returns the sample stamped 10 s.
    for (const Sample& s : samples_) {
        if (s.seconds >= warmUp)
            return s.kilobytes;
    }
    return last();
}

std::string MemorySeries::describe() const
{
    if (samples_.empty())
        return "no samples";
    const auto mb = [](long kb) { return static_cast<double>(kb) / 1024.0; };
    char head[160];
    std::snprintf(head, sizeof head, "start %.1f MB, after warm-up %.1f MB, end %.1f MB, peak %.1f MB (%zu samples)",
                  mb(first()), mb(settled()), mb(last()), mb(peak()), samples_.size());
    std::string text = head;
    text += "\n  samples (s: MB):";
    // At most about 60 of them, evenly spread, so that a soak's line stays readable.
    const std::size_t stride = (samples_.size() + 59) / 60;
    for (std::size_t i = 0; i < samples_.size(); i += stride) {
        const Sample& s = samples_[i];
        char item[40];
        std::snprintf(item, sizeof item, " %.0f:%.1f", s.seconds, mb(s.kilobytes));
        text += item;
    }
    return text;
}

} // namespace robustness
