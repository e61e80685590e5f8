// Prints the cost of one iteration of the pacing count at several paces; the
// spread across paces shows whether the count is linear.
#include "zivozada.h"

#include <chrono>
#include <cstdio>

int main()
{
    std::printf("%10s %14s %12s\n", "k", "iterations", "ns/iteration");
    for (int pace : {1000, 10000, 100000, 1000000, 10000000}) {
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t iterations = Zivozada::countTo(forms::Variant(pace));
        const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
        std::printf("%10d %14lld %12.2f\n", pace, static_cast<long long>(iterations), spent.count() / iterations);
    }
}
