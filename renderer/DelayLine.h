#pragma once

// A circular buffer read with linear interpolation, for one sample or four consecutive samples
// (lanes::Float4) at a time. A pass first takes its write positions, reads and writes at them,
// then moves on; four samples at once give each sample exactly what one at a time would, as long
// as every four-wide read reaches back past the pass and not round the buffer (fitsFourAt).

#include "Lanes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace tessaravine
{

// The delay a read uses: a delay that is not a number reads as no delay, and none reaches past
// n - 2, so the read's indices are always in range.
inline float clampReadDelay (float delaySamples, int n) noexcept
{
    return ! (delaySamples >= 0.0f) ? 0.0f : std::min (delaySamples, static_cast<float> (n - 2));
}

// Linear interpolation between the two samples around w - d, on a circular buffer of n >= 4
// samples, with d already clamped by clampReadDelay. The fraction between the two comes from the
// delay alone, never from where the write index stands: a read of w - d in floats would round by
// w's size, and the same delay would then sound a little different depending on how long the line
// has run (a render started after some silence would not match one started at once).
inline float readClamped (const float* buffer, int n, int writeIndex, float d) noexcept
{
    // d >= 0: its whole samples, and the fraction of the next one back, in (0, 1].
    const int whole = static_cast<int> (d);
    float f = static_cast<float> (whole + 1) - d;
    // The older sample of the two, kept positive: d is at most n - 2.
    int i = writeIndex - whole - 1 + n;
    // A whole delay reads its sample alone.
    if (! (f < 1.0f))
    {
        f = 0.0f;
        ++i;
    }
    i = i >= n ? i - n : i;
    const int j = i + 1 >= n ? 0 : i + 1;
    const float a = buffer[i];
    const float b = buffer[j];
    return (b - a) * f + a;
}

// Buffer length for a delay of `seconds` (a single-precision constant widened to double).
inline size_t circularBufferLength (double sampleRate, double seconds) noexcept
{
    const auto samples = std::ceil (sampleRate * seconds) + 4.0;
    return static_cast<size_t> (std::max (samples, 8.0));
}

class DelayLine
{
public:
    void prepare (double sampleRate, double seconds)
    {
        buffer.assign (circularBufferLength (sampleRate, seconds), 0.0f);
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    int size() const noexcept { return static_cast<int> (buffer.size()); }

    // Whether four samples at once may read this far back (one delay, or each lane's own): from
    // before the pass (at least `reach` samples back: 1 for reads after the pass's writes, 5 for
    // reads before them) and not round into slots the pass writes.
    template <typename V>
    bool fitsFour (V delays, float reach = 1.0f) const noexcept
    {
        return size() >= 8 && lanes::allWithin (delays, reach, static_cast<float> (size() - 6));
    }

    // The write positions of the next sample (V = float) or four (V = lanes::Float4).
    template <typename V>
    auto positions() const noexcept
    {
        if constexpr (std::is_same_v<V, float>)
            return writeIndex;
        else
            return lanes::wrapAt (lanes::ramp (writeIndex), size());
    }

    float read (int at, float delay) const noexcept
    {
        return readClamped (buffer.data(), size(), at, clampReadDelay (delay, size()));
    }

    // Each lane at its own delay, already within fitsFourAt's range.
    lanes::Float4 read (lanes::Int4 at, lanes::Float4 delays) const noexcept
    {
        using namespace lanes;
        // As readClamped, lane by lane, to the bit.
        const int n = size();
        const auto whole = truncateToInt (delays);
        const auto rawFraction = toFloat (whole + 1) - delays;
        const auto fraction = selectLess (rawFraction, broadcast (1.0f), rawFraction, broadcast (0.0f));
        const auto wholeDelay = truncateToInt (selectLess (rawFraction, broadcast (1.0f), broadcast (0.0f), broadcast (1.0f)));
        const auto lower = wrapAt (at - whole + (n - 1) + wholeDelay, n);
        const int first = firstLane (lower);
        Float4 a, b;
        if (first + 4 < n && equal (lower, ramp (first)))
        {
            // Four neighbouring slots, as nearly always: two plain loads.
            a = load (buffer.data() + first);
            b = load (buffer.data() + first + 1);
        }
        else
        {
            int i[4], next[4];
            storeInts (i, lower);
            storeInts (next, zeroAt (lower + 1, n));
            const float* slots = buffer.data();
            a = setLanes (slots[i[0]], slots[i[1]], slots[i[2]], slots[i[3]]);
            b = setLanes (slots[next[0]], slots[next[1]], slots[next[2]], slots[next[3]]);
        }
        return (b - a) * fraction + a;
    }

    // Writes at the positions taken and moves on past them.
    void write (int at, float x) noexcept
    {
        buffer[static_cast<size_t> (at)] = x;
        writeIndex = at + 1 >= size() ? 0 : at + 1;
    }

    void write (lanes::Int4 at, lanes::Float4 x) noexcept
    {
        const int n = size();
        const int first = lanes::firstLane (at);
        if (first + 4 < n)
        {
            // No wrap inside the four (the positions are consecutive): one store.
            lanes::store (buffer.data() + first, x);
            writeIndex = first + 4;
            return;
        }
        int slots[4];
        float values[4];
        lanes::storeInts (slots, at);
        lanes::store (values, x);
        for (int k = 0; k < 4; ++k)
            buffer[static_cast<size_t> (slots[k])] = values[k];
        writeIndex = slots[3] + 1 >= n ? 0 : slots[3] + 1;
    }

private:
    std::vector<float> buffer;
    int writeIndex = 0;
};
} // namespace tessaravine
