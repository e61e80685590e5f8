#pragma once

#include "trace_log.h"

#include <optional>
#include <string>

namespace robustness {

// A playback variable as the loop sees it: empty or a whole number. Empty reads
// as 0 in every sum and test, but a click can put an empty value back, so the
// model keeps it apart from 0.
using Value = std::optional<int>;

Value valueOf(const std::optional<double>& traced);
std::string text(const Value& v);

struct Motion {
    Value l, n, m, mm;
    bool operator==(const Motion&) const = default;
};
std::string text(const Motion& s);

// The state one pass of the loop leaves from the state it found, by the table
// of what each motion command does in a pass, and the row of the table that
// gave it; nothing when no row fits (the invariants were broken before the pass).
constexpr int passKinds = 9;
const char* passKind(int kind);
struct PassResult {
    Motion left;
    int kind;
};
std::optional<PassResult> passFrom(const Motion& found);

// What the handlers of the pump between two traced passes could not have done,
// or an empty text: `after.ran` lists them in order, `before` is the state the
// earlier pass left, and after's found state (l0 ...), mode and saved copies
// are what they left.
std::string pumpBreaks(const e2e::Pass& before, const e2e::Pass& after);

} // namespace robustness
