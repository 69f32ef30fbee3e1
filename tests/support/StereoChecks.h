#pragma once

// What a test asks of a stereo render held as two sample vectors: that every sample is a finite
// number, and how loud it got.
#include <algorithm>
#include <cmath>
#include <vector>

namespace testing_support
{
inline bool allFinite (const std::vector<float>& left, const std::vector<float>& right)
{
    const auto finite = [] (float x) { return std::isfinite (x); };
    return std::all_of (left.begin(), left.end(), finite) && std::all_of (right.begin(), right.end(), finite);
}

inline float peakOf (const std::vector<float>& left, const std::vector<float>& right)
{
    float peak = 0.0f;
    for (const auto* channel : { &left, &right })
        for (const auto x : *channel)
            peak = std::max (peak, std::abs (x));
    return peak;
}
} // namespace testing_support
