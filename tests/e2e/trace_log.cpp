/*
 * Turns the traced program's log into Pass records. Each line is "pass N" followed by name=value
 * words, where "-" means an empty value. TraceLog::poll() reads from a byte offset to the end of
 * the file, parses only whole lines and keeps an unfinished last line for the next call. waitFor()
 * alternates poll() with 2 ms sleeps until a pass matches or the timeout ends, and the other waits
 * build on it.
 */
#include "trace_log.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

std::optional<Pass> parsePass(const std::string& line)
{
    std::istringstream words(line);
    std::string word;
    Pass pass;
    // A line that does not start with "pass" and a number is not a pass line, and poll() drops it.
    if (!(words >> word) || word != "pass" || !(words >> pass.number))
        return std::nullopt;
    while (words >> word) {
        const auto equals = word.find('=');
        // A word without '=' rejects the whole line.
        if (equals == std::string::npos)
            return std::nullopt;
        const std::string name = word.substr(0, equals);
        const std::string text = word.substr(equals + 1);
        if (name == "ran") {
            pass.ran = text == "-" ? "" : text;
            continue;
        }
        std::optional<double> value;
        if (text != "-") {
            try {
                // A value std::stod cannot read also rejects the whole line, so a Pass is never
                // built from half a line.
                value = std::stod(text);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
        // Names not listed here are skipped. A missing or "-" time reads as 0.
        if (name == "t")
            pass.time = value.value_or(0.0);
        else if (name == "l")
            pass.l = value;
        else if (name == "n")
            pass.n = value;
        else if (name == "m")
            pass.m = value;
        else if (name == "mm")
            pass.mm = value;
        else if (name == "nm")
            pass.nm = value;
        else if (name == "k")
            pass.k = value;
        else if (name == "n1")
            pass.n1 = value;
        else if (name == "m1")
            pass.m1 = value;
        else if (name == "mm1")
            pass.mm1 = value;
        else if (name == "l0")
            pass.l0 = value;
        else if (name == "n0")
            pass.n0 = value;
        else if (name == "m0")
            pass.m0 = value;
        else if (name == "mm0")
            pass.mm0 = value;
    }
    pass.text = line;
    return pass;
}

void TraceLog::poll()
{
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return;
    // Starts where the last call stopped, so each byte is read once.
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset_ += chunk.size();
    partial_ += chunk;
    std::size_t start = 0;
    for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
        if (auto pass = parsePass(partial_.substr(start, end - start)))
            passes_.push_back(std::move(*pass));
    }
    // Keeps only the text after the last newline. For example, a chunk "pass 3 t=1\npass 4 t" adds
    // pass 3 and leaves "pass 4 t" for the next poll.
    partial_.erase(0, start);
}

std::optional<std::size_t> TraceLog::waitFor(const std::function<bool(const Pass&)>& condition, std::size_t from,
                                             std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // i keeps its place across polls, so each pass is tested once. A `from` beyond the current end
    // just waits for the log to grow.
    for (std::size_t i = from;;) {
        poll();
        for (; i < passes_.size(); ++i) {
            if (condition(passes_[i]))
                return i;
        }
        // The deadline is checked after a poll, so a pass already written counts even when the
        // timeout is zero.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool TraceLog::waitForPasses(std::size_t from, std::size_t count, std::chrono::milliseconds timeout)
{
    // Waiting for index from + count to exist means passes from through from + count are all
    // there.
    return waitFor([](const Pass&) { return true; }, from + count, timeout).has_value();
}

std::optional<double> TraceLog::rateOver(std::size_t from, double seconds, std::chrono::milliseconds timeout)
{
    const auto first = waitFor([](const Pass&) { return true; }, from, timeout);
    if (!first)
        return std::nullopt;
    const double start = passes_[*first].time;
    // Finds the first pass at least `seconds` after the starting pass by the program's own clock.
    const auto last = waitFor([start, seconds](const Pass& p) { return p.time - start >= seconds; }, *first, timeout);
    if (!last)
        return std::nullopt;
    // For example, if the first pass is at t=10.0 and the pass 60 indices later is the first at or
    // past t=11.0, at t=11.02, the rate is 60 / 1.02, about 58.8 passes per second.
    return static_cast<double>(*last - *first) / (passes_[*last].time - start);
}

std::string TraceLog::tail(std::size_t lines) const
{
    std::string text;
    // When there are fewer passes than `lines`, it starts at 0 and returns them all.
    for (std::size_t i = passes_.size() > lines ? passes_.size() - lines : 0; i < passes_.size(); ++i)
        text += passes_[i].text + "\n";
    return text;
}

} // namespace e2e
