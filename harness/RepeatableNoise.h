#pragma once

#include <cstdint>

// The same noise on every run and machine, for renders that are compared to the bit or against
// saved figures: a 32-bit linear congruential generator, each value in [-0.5, 0.5).
struct RepeatableNoise
{
    std::uint32_t state; // where the sequence starts, then where it stands

    float next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (static_cast<std::int32_t> (state) / 2147483648.0 * 0.5);
    }
};
