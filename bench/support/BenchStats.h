// Figures of several runs: min, median and max, never a best-of. The
// machine is shared, so a ratio is taken per round from two sides timed
// back to back, and the spread of those ratios is reported.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using BenchClock = std::chrono::steady_clock;

inline double BenchSeconds(BenchClock::time_point start)
{
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

template <typename F>
double BenchTimed(F&& body)
{
    const auto start = BenchClock::now();
    body();
    return BenchSeconds(start);
}

class CBenchSamples {
public:
    void Add(double value) { m_values.push_back(value); }
    bool Empty() const { return m_values.empty(); }
    double Min() const { return *std::min_element(m_values.begin(), m_values.end()); }
    double Max() const { return *std::max_element(m_values.begin(), m_values.end()); }
    double Median() const
    {
        std::vector<double> v = m_values;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    // "min/median/max" scaled, e.g. 1e3 for milliseconds.
    void Print(const char* format, double scale = 1.0) const
    {
        std::printf(format, Min() * scale, Median() * scale, Max() * scale);
    }

private:
    std::vector<double> m_values;
};

// The load average, for reading figures from a busy machine.
// The record counts a growth benchmark runs at: 10k, 50k and 200k, or the
// one count given as its first argument.
inline std::vector<uint32_t> BenchSizes(int argc, char** argv)
{
    if (argc > 1)
        return {uint32_t(std::strtoul(argv[1], nullptr, 10))};
    return {10000, 50000, 200000};
}

inline void PrintLoadAverage(const char* bench)
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("%s: load average %.2f %.2f %.2f\n", bench, load[0], load[1], load[2]);
}

inline void BenchCheck(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench: %s failed\n", what);
        std::exit(1);
    }
}
