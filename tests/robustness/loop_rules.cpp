#include "loop_rules.h"

#include <cmath>
#include <set>

namespace robustness {

namespace {

int read(const Value& v) { return v.value_or(0); }

// The running flags that a row of the table asks for at the start of a pass.
enum class Flags { Any, OneIsOne, NeitherIsOne, MIsOne, MNotOne };

bool fits(Flags flags, const Value& m, const Value& mm)
{
    const bool oneIsOne = m == 1 || mm == 1;
    switch (flags) {
    case Flags::Any: return true;
    case Flags::OneIsOne: return oneIsOne;
    case Flags::NeitherIsOne: return !oneIsOne;
    case Flags::MIsOne: return m == 1;
    case Flags::MNotOne: return m != 1;
    }
    return false;
}

struct Row {
    int n; // at the start; empty reads as 0
    Flags flags;
    int move;        // frames that l moves, back when negative
    bool keeps;      // n, m and mm stay as found
    int n2, m2, mm2; // else what they become
    const char* name;
};

// What one pass does with each value of the motion command. A pass that moves
// l or carries out a command stores l; only the stopped pass leaves it alone,
// empty as well.
constexpr Row rows[passKinds] = {
    {-1, Flags::Any, -2, false, 1, 1, 0, "-1: run backward"},
    {3, Flags::Any, 2, false, 1, 0, 1, "3: run forward"},
    {-2, Flags::OneIsOne, 0, false, 0, 0, 0, "-2 with m or mm at 1: stop"},
    {-2, Flags::NeitherIsOne, -1, false, 0, 0, 0, "-2 otherwise: step back"},
    {2, Flags::OneIsOne, 0, false, 0, 0, 0, "2 with m or mm at 1: stop"},
    {2, Flags::NeitherIsOne, 1, false, 0, 0, 0, "2 otherwise: step forward"},
    {1, Flags::MIsOne, -1, true, 0, 0, 0, "1 with m at 1: back one"},
    {1, Flags::MNotOne, 1, true, 0, 0, 0, "1 otherwise: forward one"},
    {0, Flags::NeitherIsOne, 0, true, 0, 0, 0, "0 or empty: stay"},
};

bool isFlag(const Value& v) { return !v || *v == 0 || *v == 1; }

} // namespace

Value valueOf(const std::optional<double>& traced)
{
    if (!traced)
        return std::nullopt;
    return static_cast<int>(std::lround(*traced));
}

std::string text(const Value& v) { return v ? std::to_string(*v) : "-"; }

std::string text(const Motion& s)
{
    return "l=" + text(s.l) + " n=" + text(s.n) + " m=" + text(s.m) + " mm=" + text(s.mm);
}

const char* passKind(int kind) { return rows[kind].name; }

std::optional<PassResult> passFrom(const Motion& found)
{
    if (!isFlag(found.m) || !isFlag(found.mm) || (found.m == 1 && found.mm == 1))
        return std::nullopt;
    for (int kind = 0; kind < passKinds; ++kind) {
        const Row& row = rows[kind];
        if (row.n != read(found.n) || !fits(row.flags, found.m, found.mm))
            continue;
        Motion left = row.keeps ? found : Motion{found.l, row.n2, row.m2, row.mm2};
        if (!(row.keeps && row.move == 0))
            left.l = (read(found.l) + 24 + row.move) % 24;
        return PassResult{left, kind};
    }
    return std::nullopt;
}

std::string pumpBreaks(const e2e::Pass& before, const e2e::Pass& after)
{
    const Value found = valueOf(after.n0);
    if (after.ran.empty() && !isFlag(found))
        return "n=" + text(found) + " at the start of a pass, though no handler ran before it";

    // The trace does not say which key or where the pointer was, so n and its
    // saved copy are followed as the values they may hold.
    std::set<Value> n{valueOf(before.n)}, n1{valueOf(before.n1)};
    Value m = valueOf(before.m), mm = valueOf(before.mm), m1 = valueOf(before.m1), mm1 = valueOf(before.mm1);
    Value nm = valueOf(before.nm);
    for (const char handler : after.ran) {
        switch (handler) {
        case 'K': // a command key, or any other, which leaves n
            n.insert({-1, 3, -2, 2});
            break;
        case 'M': // a step in scrub mode; in normal mode the pace alone
            if (read(nm) != 0)
                n = {2, -2};
            break;
        case 'C': // entering scrub mode saves n, mm and m; leaving puts them back
            if (read(nm) == 0) {
                n1 = n;
                m1 = m;
                mm1 = mm;
            }
            nm = (read(nm) + 1) % 2;
            if (nm == 0) {
                n = n1;
                m = m1;
                mm = mm1;
            }
            break;
        default: return std::string("a handler the model does not know: ") + handler;
        }
    }

    auto oneOf = [](const std::set<Value>& values) {
        std::string list;
        for (const Value& v : values)
            list += (list.empty() ? "" : ", ") + text(v);
        return "{" + list + "}";
    };
    if (valueOf(after.l0) != valueOf(before.l))
        return "the pump moved l from " + text(valueOf(before.l)) + " to " + text(valueOf(after.l0));
    if (!n.contains(found))
        return "n=" + text(found) + " after the pump, whose handlers could leave only " + oneOf(n);
    if (valueOf(after.m0) != m || valueOf(after.mm0) != mm)
        return "m=" + text(valueOf(after.m0)) + " mm=" + text(valueOf(after.mm0)) + " after the pump, where m=" +
               text(m) + " mm=" + text(mm) + " were due";
    if (valueOf(after.nm) != nm)
        return "nm=" + text(valueOf(after.nm)) + " where " + text(nm) + " was due";
    if (!n1.contains(valueOf(after.n1)) || valueOf(after.m1) != m1 || valueOf(after.mm1) != mm1)
        return "saved n1=" + text(valueOf(after.n1)) + " m1=" + text(valueOf(after.m1)) +
               " mm1=" + text(valueOf(after.mm1)) + ", where n1 in " + oneOf(n1) + " m1=" + text(m1) +
               " mm1=" + text(mm1) + " were due";
    // Activation sets the pace after its last pump.
    const bool activated = !before.looping() && after.looping();
    if (after.ran.find('M') == std::string::npos && after.k != before.k && !activated)
        return "the pace changed though the pointer did not move";
    return {};
}

} // namespace robustness
