#pragma once

// The CPU time of the calling thread, for timing one audio block at a time. On virtual machines
// reading this clock is a system call of about a microsecond, as much as a 64-sample block of
// cheap processing: both benchmarks subtract what an empty timed region costs.
#include <algorithm>
#include <ctime>
#include <vector>

inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1e-9;
}

// The median cost of timing nothing, in seconds.
inline double emptyTimingSeconds()
{
    constexpr long count = 2001;
    std::vector<double> samples (count);
    for (auto& s : samples)
    {
        const double start = threadCpuSeconds();
        s = threadCpuSeconds() - start;
    }
    const auto median = samples.begin() + count / 2;
    std::nth_element (samples.begin(), median, samples.end());
    return *median;
}
