#pragma once

#include "loop_rules.h"
#include "trace_log.h"

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace robustness {

// Follows the traced program's log through runs far longer than TraceLog is
// meant for: checks every pass as it comes, keeps only the last seconds, and
// gives the disk space of what it has read back.
class TraceFollower {
public:
    explicit TraceFollower(std::string path);
    ~TraceFollower();
    TraceFollower(const TraceFollower&) = delete;
    TraceFollower& operator=(const TraceFollower&) = delete;

    // Reads and checks the passes written since the last call.
    void poll();

    std::size_t passes() const { return passes_; }
    std::size_t loopingPasses() const { return looping_; }
    // Looping passes by the motion they leave.
    std::size_t scrubPasses() const { return scrub_; }
    std::size_t stoppedPasses() const { return stopped_; }
    std::size_t forwardPasses() const { return forward_; }
    std::size_t backwardPasses() const { return backward_; }
    const std::optional<e2e::Pass>& last() const { return last_; }
    // Looping passes by the row of the loop's rules that they followed.
    std::size_t passesOfKind(int kind) const { return kinds_[static_cast<std::size_t>(kind)]; }
    std::string describeKinds() const;

    // Passes that broke an invariant of the state, left another state than the
    // loop's rules give from the one they found, or found one that the handlers
    // of the pump before them could not have left; the first few are kept as text.
    std::size_t violationCount() const { return violationCount_; }
    std::string violations() const;

    // Whether a pass timed within [from, to] (CLOCK_MONOTONIC seconds) left
    // frame `frame` to be shown.
    bool setFrameWithin(int frame, double from, double to) const;
    // How many different frames passes timed within [from, to] set.
    std::size_t distinctFramesWithin(double from, double to) const;
    // The frames set within [from, to], for a failure message.
    std::string framesWithin(double from, double to) const;
    // The last lines read, for a failure message.
    std::string tail() const;

private:
    void check(const e2e::Pass& pass);
    void violation(const e2e::Pass& pass, const std::string& what);

    std::string path_;
    int fd_ = -1;
    std::size_t offset_ = 0;
    std::size_t released_ = 0; // bytes before this offset were given back
    std::string partial_;

    std::size_t passes_ = 0, looping_ = 0, scrub_ = 0, stopped_ = 0, forward_ = 0, backward_ = 0;
    std::optional<e2e::Pass> last_;
    std::array<std::size_t, passKinds> kinds_{};
    bool clicked_ = false; // nm has been set: it may never be empty again

    struct Shown {
        double time;
        int frame;
    };
    std::deque<Shown> recent_;
    std::deque<std::string> tail_;

    std::size_t violationCount_ = 0;
    std::vector<std::string> violations_;
};

} // namespace robustness
