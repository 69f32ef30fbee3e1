#pragma once

// What the two run chains (SettledChain.cpp, MovingChain.cpp) share: the delay reads four samples
// at a time and the filters that feed back, for both ears at once. Each is the scalar chain's
// arithmetic, operation for operation.

#include "Lanes.h"

#include <array>

namespace chain_lanes
{
using lanes::Float4;

inline std::array<float, 4> lanesOf (Float4 v) noexcept
{
    std::array<float, 4> out;
    lanes::store (out.data(), v);
    return out;
}

// readClamped at four write positions, each lane with its own delay, on a circular buffer of n
// samples. The delays must already lie in [0, n - 2], as clampReadDelay leaves them.
inline Float4 readLanes (const float* buffer, int n, lanes::Int4 positions, Float4 delays) noexcept
{
    using namespace lanes;
    auto p = toFloat (positions) - delays;
    p = selectLess (p, broadcast (0.0f), p + broadcast (static_cast<float> (n)), p);
    const auto whole = truncateToInt (p);
    const auto fraction = p - toFloat (whole);
    const auto lower = wrapAt (whole, n);
    const int first = firstLane (lower);
    Float4 a, b;
    if (first + 4 < n && equal (lower, ramp (first)))
    {
        // Four neighbouring slots, as nearly always: two plain loads.
        a = load (buffer + first);
        b = load (buffer + first + 1);
    }
    else
    {
        int i[4], next[4];
        storeInts (i, lower);
        storeInts (next, zeroAt (lower + 1, n));
        a = setLanes (buffer[i[0]], buffer[i[1]], buffer[i[2]], buffer[i[3]]);
        b = setLanes (buffer[next[0]], buffer[next[1]], buffer[next[2]], buffer[next[3]]);
    }
    return (b - a) * fraction + a;
}

// Writes values[k] at positions[k] (already wrapped, consecutive) for k < count, as count steps of
// writeSample and advanceWriteIndex would; returns the write index after the last.
inline int writeAt (float* buffer, int n, const int* positions, const float* values, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        buffer[positions[k]] = values[k];
    return positions[count - 1] + 1 >= n ? 0 : positions[count - 1] + 1;
}

// The same for four lanes.
inline int writeLanes (float* buffer, int n, lanes::Int4 positions, Float4 values) noexcept
{
    const int first = lanes::firstLane (positions);
    if (first + 4 < n)
    {
        // No wrap inside the four (the positions are consecutive): one store.
        lanes::store (buffer + first, values);
        return first + 4;
    }
    int slots[4];
    lanes::storeInts (slots, positions);
    return writeAt (buffer, n, slots, lanesOf (values).data(), 4);
}

// Lane 0 is the left ear, lane 1 the right.
inline Float4 pairOf (float left, float right) noexcept
{
    return lanes::setLanes (left, right, 0.0f, 0.0f);
}

inline void unpackPair (Float4 pair, float& left, float& right) noexcept
{
    const auto values = lanesOf (pair);
    left = values[0];
    right = values[1];
}

// The filters that feed back, for both ears at once: air, the two surface filters and their mix,
// rear shading and the proximity shelf.
struct EarPairFilters
{
    // What the placement sets, the same for both ears.
    struct Settings
    {
        Float4 air, surfaceA, surfaceB, shade, surfaceAmount, surfaceDry, unshaded;
        Float4 b0, b1, b2, a1, a2; // the proximity shelf
    };

    Float4 air, surfaceA, surfaceB, shade, shelf0, shelf1; // filter states

    Float4 step (Float4 x, const Settings& k) noexcept
    {
        air = (x - air) * k.air + air;
        surfaceA = (air - surfaceA) * k.surfaceA + surfaceA;
        surfaceB = (surfaceA - surfaceB) * k.surfaceB + surfaceB;
        const auto s = (surfaceA * lanes::broadcast (0.58f) + surfaceB * lanes::broadcast (0.42f)) * k.surfaceAmount
                     + k.surfaceDry * air;
        shade = (s - shade) * k.shade + shade;
        const auto in = shade + (s - shade) * k.unshaded;
        const auto y = (k.b0 * in) + shelf0;
        shelf0 = (k.b1 * in) - (k.a1 * y) + shelf1;
        shelf1 = (k.b2 * in) - (k.a2 * y);
        return y;
    }
};
} // namespace chain_lanes
