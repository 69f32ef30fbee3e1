#pragma once

// A circular buffer read with linear interpolation, for one sample or a pass of four or eight
// consecutive samples (a lane type) at a time. A pass first takes its write positions, reads and
// writes at them, then moves on; a pass gives each sample exactly what one at a time would, as long
// as every read reaches back past the pass and not round the buffer (fitsPass).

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

    // Whether a pass of w samples at once may read this far back (one delay, or each lane's own):
    // from before the pass (at least `reach` samples back: 1 for reads after the pass's writes,
    // w + 1 for reads before them) and not round into slots the pass writes.
    template <int w, typename V>
    bool fitsPass (V delays, float reach = 1.0f) const noexcept
    {
        return size() >= 2 * w && lanes::allWithin (delays, reach, static_cast<float> (size() - w - 2));
    }

    template <typename V>
    bool fitsFour (V delays, float reach = 1.0f) const noexcept
    {
        return fitsPass<4> (delays, reach);
    }

    // The write positions of the next sample (V = float) or the next pass (a lane type).
    template <typename V>
    auto positions() const noexcept
    {
        if constexpr (std::is_same_v<V, float>)
            return writeIndex;
        else
            return lanes::wrapAt (lanes::rampOf<V> (writeIndex), size());
    }

    float read (int at, float delay) const noexcept
    {
        return readClamped (buffer.data(), size(), at, clampReadDelay (delay, size()));
    }

    // Each lane at its own delay, already within fitsPass's range.
    template <typename Ints, typename V>
    V read (Ints at, V delays) const noexcept
    {
        using namespace lanes;
        constexpr auto w = static_cast<size_t> (width<V>);
        // As readClamped, lane by lane, to the bit.
        const int n = size();
        const auto whole = truncateToInt (delays);
        const auto rawFraction = toFloat (whole + 1) - delays;
        const auto fraction = selectLess (rawFraction, splat<V> (1.0f), rawFraction, splat<V> (0.0f));
        const auto wholeDelay = truncateToInt (selectLess (rawFraction, splat<V> (1.0f), splat<V> (0.0f), splat<V> (1.0f)));
        const auto lower = wrapAt (at - whole + (n - 1) + wholeDelay, n);
        const int first = firstLane (lower);
        V a, b;
        if (first + static_cast<int> (w) < n && equal (lower, rampOf<V> (first)))
        {
            // Neighbouring slots, as nearly always: two plain loads.
            a = loadAs<V> (buffer.data() + first);
            b = loadAs<V> (buffer.data() + first + 1);
        }
        else
        {
            int i[w], next[w];
            float older[w], newer[w];
            storeInts (i, lower);
            storeInts (next, zeroAt (lower + 1, n));
            for (size_t k = 0; k < w; ++k)
            {
                older[k] = buffer[static_cast<size_t> (i[k])];
                newer[k] = buffer[static_cast<size_t> (next[k])];
            }
            a = loadAs<V> (older);
            b = loadAs<V> (newer);
        }
        return (b - a) * fraction + a;
    }

    // Writes at the positions taken and moves on past them.
    void write (int at, float x) noexcept
    {
        buffer[static_cast<size_t> (at)] = x;
        writeIndex = at + 1 >= size() ? 0 : at + 1;
    }

    template <typename Ints, typename V>
    void write (Ints at, V x) noexcept
    {
        constexpr auto w = static_cast<size_t> (lanes::width<V>);
        const int n = size();
        const int first = lanes::firstLane (at);
        if (first + static_cast<int> (w) < n)
        {
            // No wrap inside the pass (the positions are consecutive): one store.
            lanes::store (buffer.data() + first, x);
            writeIndex = first + static_cast<int> (w);
            return;
        }
        int slots[w];
        float values[w];
        lanes::storeInts (slots, at);
        lanes::store (values, x);
        for (size_t k = 0; k < w; ++k)
            buffer[static_cast<size_t> (slots[k])] = values[k];
        writeIndex = slots[w - 1] + 1 >= n ? 0 : slots[w - 1] + 1;
    }

private:
    std::vector<float> buffer;
    int writeIndex = 0;
};
} // namespace tessaravine
