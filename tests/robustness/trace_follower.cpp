/*
 * Follows a log file that another process keeps appending to, and checks each pass line as it
 * arrives. poll reads from the saved offset in 1 MiB chunks and keeps any unfinished last line in
 * partial_ for the next call. Each complete line goes to check, or is reported as a violation when
 * parsePass rejects it. check compares the pass with last_ and with the loop's rules, updates the
 * counters, and keeps the time and frame of looping passes in recent_, which the window queries
 * read. Once 8 MiB more have been read, the bytes already read are punched out of the file, so a
 * long run gives its disk space back.
 */
#include "trace_follower.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

namespace robustness {

namespace {

// Only this many violation texts are kept; violationCount_ still counts every one.
constexpr std::size_t keptViolations = 10;
constexpr std::size_t keptTail = 12;
// recent_ keeps only entries no more than ten seconds older than the newest looping pass.
constexpr double keptSeconds = 10.0;
// A soak writes gigabytes of log; what has been read is given back in steps of this.
constexpr std::size_t releaseStep = 8u << 20;

// A NaN fails this, since floor of NaN never compares equal, so the range checks that use it
// report NaN.
bool isWhole(double v) { return std::floor(v) == v; }
bool isZeroOrOne(double v) { return v == 0.0 || v == 1.0; }

} // namespace

TraceFollower::TraceFollower(std::string path) : path_(std::move(path)) {}

TraceFollower::~TraceFollower()
{
    if (fd_ >= 0)
        close(fd_);
}

void TraceFollower::poll()
{
    // The file is opened on the first poll that finds it; until it exists, each poll returns at
    // once and tries again next time.
    if (fd_ < 0) {
        // Writable only so that read parts can be punched out.
        fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0)
            return;
    }
    std::string chunk(1u << 20, '\0');
    for (;;) {
        const ssize_t got = pread(fd_, chunk.data(), chunk.size(), static_cast<off_t>(offset_));
        // Zero means the end of what has been written so far, and a negative value means a read
        // error; both end this poll, and the next one resumes from offset_.
        if (got <= 0)
            break;
        offset_ += static_cast<std::size_t>(got);
        partial_.append(chunk.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        // Each complete line is handed on, and start ends just past the last newline; for example,
        // partial_ "a\nb" handles "a" and leaves start at 2.
        for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = partial_.substr(start, end - start);
            if (const auto pass = e2e::parsePass(line)) {
                check(*pass);
            } else {
                e2e::Pass unreadable;
                unreadable.text = line;
                violation(unreadable, "not a pass line");
            }
        }
        // Only the unfinished line stays, so in the example above partial_ becomes "b" and is
        // completed by a later read.
        partial_.erase(0, start);
    }
    if (offset_ - released_ >= releaseStep) {
        // Rounded down to a 4096-byte boundary; for example, an offset_ of 9,000,000 gives
        // 8,998,912.
        const std::size_t upTo = offset_ & ~std::size_t{4095};
        // FALLOC_FL_KEEP_SIZE leaves the file length as it is, so offset_ still addresses the
        // unread data. If fallocate fails, released_ stays and the next poll tries the same range
        // again.
        if (upTo > released_ &&
            fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(released_),
                      static_cast<off_t>(upTo - released_)) == 0)
            released_ = upTo;
    }
}

void TraceFollower::violation(const e2e::Pass& pass, const std::string& what)
{
    ++violationCount_;
    if (violations_.size() < keptViolations)
        violations_.push_back(what + ": " + pass.text);
}

std::string TraceFollower::violations() const
{
    std::string text;
    for (const std::string& v : violations_)
        text += "  " + v + "\n";
    return text;
}

void TraceFollower::check(const e2e::Pass& pass)
{
    // Counted before the comparison, so the first pass must carry number 1. After one lost or
    // repeated line the count stays off by one, so every later pass is reported too.
    ++passes_;
    if (pass.number != static_cast<long>(passes_))
        violation(pass, "pass number " + std::to_string(pass.number) + " where " + std::to_string(passes_) +
                            " was due (a line lost or repeated)");
    // Equal times pass; only a decrease is reported.
    if (last_ && pass.time < last_->time)
        violation(pass, "time went backwards");
    if (pass.l && !(isWhole(*pass.l) && *pass.l >= 0 && *pass.l <= 23))
        violation(pass, "l outside 0..23");
    if (last_ && last_->looping() && !pass.looping())
        violation(pass, "n became empty");
    if (pass.n) {
        const double n = *pass.n;
        if (!(isWhole(n) && n >= -2 && n <= 3))
            violation(pass, "n outside {-2, -1, 0, 1, 2, 3}");
    }
    if (pass.m && !isZeroOrOne(*pass.m))
        violation(pass, "m neither 0 nor 1");
    if (pass.mm && !isZeroOrOne(*pass.mm))
        violation(pass, "mm neither 0 nor 1");
    // Comparing an optional with 1.0 is true only when the value is present and equal, so an empty
    // m or mm never triggers this.
    if (pass.m == 1.0 && pass.mm == 1.0)
        violation(pass, "m and mm both 1");
    if (pass.nm) {
        clicked_ = true;
        if (!isZeroOrOne(*pass.nm))
            violation(pass, "nm neither 0 nor 1");
    } else if (clicked_) {
        violation(pass, "nm empty again after a click");
    }
    if (pass.k && !std::isfinite(*pass.k))
        violation(pass, "k not finite");

    // An empty string from pumpBreaks means nothing was found wrong; the first pass has no
    // predecessor and skips this.
    if (last_) {
        const std::string broken = pumpBreaks(*last_, pass);
        if (!broken.empty())
            violation(pass, broken);
    }
    if (pass.looping()) {
        Motion found{valueOf(pass.l0), valueOf(pass.n0), valueOf(pass.m0), valueOf(pass.mm0)};
        if (!last_ || !last_->looping())
            found.n = 1; // set by activation after its last pump
        const Motion left{valueOf(pass.l), valueOf(pass.n), valueOf(pass.m), valueOf(pass.mm)};
        // Without a matching rule, no kind is counted and the left state is not compared.
        if (const auto due = passFrom(found); !due) {
            violation(pass, "no rule of the loop fits the state the pass found, " + text(found));
        } else {
            ++kinds_[static_cast<std::size_t>(due->kind)];
            if (left != due->left)
                violation(pass, "from " + text(found) + " the pass left " + text(left) + " where " +
                                    text(due->left) + " was due");
        }
        // The motion counts are tested in this order, so nm equal to 1 makes a scrub pass whatever
        // else it holds; a looping pass can fall in none of the four.
        ++looping_;
        if (e2e::Pass::value(pass.nm) == 1)
            ++scrub_;
        else if (*pass.n == 0)
            ++stopped_;
        else if (pass.m == 1.0)
            ++backward_;
        else if (pass.mm == 1.0)
            ++forward_;
        recent_.push_back({pass.time, static_cast<int>(std::lround(e2e::Pass::value(pass.l)))});
        // The entry just pushed has this pass's time and is never dropped here, so front() never
        // runs on an empty deque.
        while (recent_.front().time < pass.time - keptSeconds)
            recent_.pop_front();
    }
    tail_.push_back(pass.text);
    if (tail_.size() > keptTail)
        tail_.pop_front();
    // Set last, so every check above compares with the previous pass.
    last_ = pass;
}

std::string TraceFollower::describeKinds() const
{
    std::string text;
    for (int kind = 0; kind < passKinds; ++kind)
        text += std::string(text.empty() ? "" : ", ") + passKind(kind) + " " +
                std::to_string(kinds_[static_cast<std::size_t>(kind)]);
    return text;
}

bool TraceFollower::setFrameWithin(int frame, double from, double to) const
{
    // Walks from the newest entry and stops at the first one older than from. This relies on
    // recent_ being in time order, which holds while no "time went backwards" is reported.
    for (auto it = recent_.rbegin(); it != recent_.rend() && it->time >= from; ++it) {
        if (it->time <= to && it->frame == frame)
            return true;
    }
    return false;
}

std::size_t TraceFollower::distinctFramesWithin(double from, double to) const
{
    bool seen[24] = {};
    std::size_t distinct = 0;
    for (auto it = recent_.rbegin(); it != recent_.rend() && it->time >= from; ++it) {
        // Frames outside 0..23 are skipped rather than indexed.
        if (it->time <= to && it->frame >= 0 && it->frame < 24 && !seen[it->frame]) {
            seen[it->frame] = true;
            ++distinct;
        }
    }
    return distinct;
}

std::string TraceFollower::framesWithin(double from, double to) const
{
    std::deque<int> changes; // the last few, enough to read
    std::size_t count = 0;
    for (const Shown& s : recent_) {
        if (s.time < from || s.time > to)
            continue;
        ++count;
        // Repeated frames collapse into one, so frames 3 3 4 4 3 give 3 4 3; count still counts
        // every pass in range.
        if (changes.empty() || changes.back() != s.frame)
            changes.push_back(s.frame);
        if (changes.size() > 40)
            changes.pop_front();
    }
    std::string text = std::to_string(count) + " passes, frames";
    for (int frame : changes)
        text += " " + std::to_string(frame);
    // A range with no passes gives "0 passes, frames none".
    return changes.empty() ? text + " none" : text;
}

std::string TraceFollower::tail() const
{
    std::string text;
    for (const std::string& line : tail_)
        text += line + "\n";
    return text;
}

} // namespace robustness
