#include "zivozada.h"

#include "runtime.h"

#include <cstdint>

namespace {

// Dependent multiply-adds per iteration of the wait. 120 of them cost about
// 100 ns on the machines we measured, so activation's 1000001 iterations take
// about a tenth of a second: roughly ten frames a second at start.
constexpr int workPerIteration = 120;

inline void waitOneIteration()
{
    std::uint64_t x = 1;
    for (int i = 0; i < workPerIteration; ++i) {
        x = x * 6364136223846793005u + 1442695040888963407u;
        // The empty volatile asm keeps every step: the compiler may neither
        // fold the chain nor drop or merge iterations.
        asm volatile("" : "+r"(x));
    }
}

} // namespace

std::int64_t Zivozada::countTo(const Variant& bound)
{
    // Compared at the bound's full precision: 10400.7 runs 10401 iterations.
    const double last = bound.toDouble();
    std::int64_t counter = 0;
    for (; static_cast<double>(counter) <= last; ++counter)
        waitOneIteration();
    return counter;
}

void Zivozada::delay()
{
    countTo(k);
    forms::doEvents();
}
