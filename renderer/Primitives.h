#pragma once

// The renderer's building blocks: plain value types and free functions, all in 32-bit float,
// with the sample rate held as a double. The order of every operation is deliberate: the
// render is specified to the bit, so do not "simplify" an expression.

#include "Lanes.h"
#include "ModelMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace dsp_constants
{
inline constexpr float twoPi = 6.2831855f;
inline constexpr float pi = 3.1415927f;
inline constexpr float halfPi = 1.5707964f;
} // namespace dsp_constants

// lo when x < lo, otherwise the smaller of x and hi: the lower bound is tested first.
inline float clampLowFirst (float x, float lo, float hi) noexcept
{
    return x < lo ? lo : std::min (x, hi);
}

// Bitwise equality: the same inputs give the same outputs, to the last bit.
inline bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// A sample the host sent us that is not a number (or infinite) would stay in every delay line,
// filter and limiter state from then on: the wet path takes it in as silence instead.
inline float finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// The dry input's share of the output. At mix 1 the dry gain is exactly 0 and the input takes
// no part at all, so a sample that is not a number cannot reach the output that way.
inline float dryShare (float x, float gain) noexcept
{
    return gain == 0.0f ? 0.0f : x * gain;
}

inline lanes::Float4 dryShare (lanes::Float4 x, float gain) noexcept
{
    return gain == 0.0f ? lanes::broadcast (0.0f) : x * lanes::broadcast (gain);
}

// Keeps a heading in [-180, 180]: above 180 subtract 360, below -180 add 360. Every heading the
// renderer makes is within a turn of that range; one further out (a long orbit, a huge value from
// outside) is brought within it in one exact step, and an infinite one reads as 0.
inline float wrapDegrees (float degrees) noexcept
{
    if (degrees > 540.0f || degrees < -540.0f)
        degrees = std::isfinite (degrees) ? std::remainder (degrees, 360.0f) : 0.0f;
    if (degrees > 180.0f)
        degrees -= 360.0f;
    else if (degrees < -180.0f)
        degrees += 360.0f;
    return degrees;
}

// Every one-pole cutoff lives in [5 Hz, 0.45 fs].
template <typename V>
inline V clampCutoff (V cutoffHz, double sampleRate) noexcept
{
    using namespace lanes;
    const auto top = splat<V> (static_cast<float> (sampleRate * 0.45));
    return selectLess (cutoffHz, splat<V> (5.0f), splat<V> (5.0f), minOf (cutoffHz, top));
}

// b = 1 - exp(-2 pi fc / fs), fc after the cutoff clamp; for one cutoff or four.
template <typename V>
inline V onePoleCoefficient (V cutoffHz, double sampleRate) noexcept
{
    const auto fc = clampCutoff (cutoffHz, sampleRate);
    return 1.0f - model_math::exp (-dsp_constants::twoPi * fc / static_cast<float> (sampleRate));
}

struct OnePoleLowPass
{
    float state = 0.0f;
    float coefficient = 1.0f;

    float step (float x) noexcept
    {
        state = (x - state) * coefficient + state;
        return state;
    }
};

// exp(-1 / samples) for a time constant, floored at one sample.
float smoothingCoefficient (double sampleRate, double timeConstantMs) noexcept;

struct ParameterSmoother
{
    float value = 0.0f;
    float coefficient = 0.0f;

    float step (float target) noexcept
    {
        value = (value - target) * coefficient + target;
        return value;
    }
};

// Smooths a heading in degrees along the shorter arc and keeps it in [-180, 180].
struct AngleSmoother
{
    float value = 0.0f;
    float coefficient = 0.0f;

    float step (float target) noexcept;

    // a.step (targetA) and b.step (targetB), the two worked on together.
    static void stepBoth (AngleSmoother& a, float targetA, AngleSmoother& b, float targetB) noexcept;
};

inline float AngleSmoother::step (float target) noexcept
{
    using dsp_constants::pi;
    if (target - value == 0.0f)
    {
        // atan2 (sin 0, cos 0) is exactly 0: the full step below would only add a zero.
        value = value + 0.0f;
        return value;
    }

    const float d = (target - value) * pi / 180.0f;
    value = wrapDegrees (value + model_math::principalAngle (d) * 180.0f / pi * (1.0f - coefficient));
    return value;
}

inline void AngleSmoother::stepBoth (AngleSmoother& a, float targetA, AngleSmoother& b, float targetB) noexcept
{
    using dsp_constants::pi;
    if (targetA - a.value == 0.0f || targetB - b.value == 0.0f)
    {
        a.step (targetA);
        b.step (targetB);
        return;
    }

    float arcA, arcB;
    model_math::principalAngles ((targetA - a.value) * pi / 180.0f, (targetB - b.value) * pi / 180.0f, arcA, arcB);
    a.value = wrapDegrees (a.value + arcA * 180.0f / pi * (1.0f - a.coefficient));
    b.value = wrapDegrees (b.value + arcB * 180.0f / pi * (1.0f - b.coefficient));
}

// The delay a read uses: a delay that is not a number reads as no delay, and none reaches past
// n - 2, so the read's indices are always in range.
inline float clampReadDelay (float delaySamples, int n) noexcept
{
    return ! (delaySamples >= 0.0f) ? 0.0f : std::min (delaySamples, static_cast<float> (n - 2));
}

// Linear interpolation between the two samples around w - d, on a circular buffer of n >= 4
// samples, with d already clamped by clampReadDelay.
inline float readClamped (const float* buffer, int n, int writeIndex, float d) noexcept
{
    // d is at most n - 2, so one wrap brings the position into [0, n].
    float p = static_cast<float> (writeIndex) - d;
    if (p < 0.0f)
        p += static_cast<float> (n);

    // The fraction comes from the position before it wraps: a tiny negative position plus n can
    // round to exactly n, which must read slot 0 with fraction 0, not extrapolate by n.
    const int whole = static_cast<int> (p);
    const float f = p - static_cast<float> (whole);
    const int i = whole >= n ? whole - n : whole;
    const int j = i + 1 >= n ? 0 : i + 1;
    const float a = buffer[i];
    const float b = buffer[j];
    return (b - a) * f + a;
}

inline float readFractional (const std::vector<float>& buffer, int writeIndex, float delaySamples) noexcept
{
    const auto n = static_cast<int> (buffer.size());
    if (n < 4)
        return 0.0f;
    return readClamped (buffer.data(), n, writeIndex, clampReadDelay (delaySamples, n));
}

inline void writeSample (std::vector<float>& buffer, int writeIndex, float x) noexcept
{
    if (! buffer.empty())
        buffer[static_cast<size_t> (writeIndex)] = x;
}

inline void advanceWriteIndex (const std::vector<float>& buffer, int& writeIndex) noexcept
{
    if (! buffer.empty() && ++writeIndex >= static_cast<int> (buffer.size()))
        writeIndex = 0;
}

// Buffer length for a delay of `seconds` (a single-precision constant widened to double).
size_t circularBufferLength (double sampleRate, double seconds) noexcept;

struct SourceDelayLine
{
    static constexpr double lengthSeconds = 0.12999999523162842; // 0.13f, about 130 ms

    std::vector<float> buffer;
    int writeIndex = 0;
};

struct AllpassSection
{
    static constexpr double lengthSeconds = 0.017999999225139618; // 0.018f

    std::vector<float> buffer;
    int writeIndex = 0;
    float delaySamples = 1.0f;
    float feedback = 0.45f;
};

void prepareAllpass (AllpassSection& section, double sampleRate, float delayMs, float feedback);
void resetAllpass (AllpassSection& section) noexcept;

inline float stepAllpass (AllpassSection& section, float x) noexcept
{
    const float d = readFractional (section.buffer, section.writeIndex, section.delaySamples);
    const float v = section.feedback * d + x;
    const float y = d - section.feedback * v;
    writeSample (section.buffer, section.writeIndex, v);
    advanceWriteIndex (section.buffer, section.writeIndex);
    return y;
}

// The state of a second-order section in transposed direct form II, stepped exactly as
// juce::dsp::IIR::Filter steps one: c holds b0, b1, b2, a1, a2 (a0 normalised to 1).
struct SecondOrderState
{
    float s0 = 0.0f, s1 = 0.0f;

    float step (const float* c, float x) noexcept
    {
        const float y = (c[0] * x) + s0;
        s0 = (c[1] * x) - (c[3] * y) + s1;
        s1 = (c[2] * x) - (c[4] * y);
        return y;
    }
};

struct EarState
{
    double sampleRate = 44100.0;
    OnePoleLowPass airFilter;
    OnePoleLowPass surfaceFilterA;
    OnePoleLowPass surfaceFilterB;
    AllpassSection allpasses[2];
};

void prepareEar (EarState& ear, double sampleRate, bool isRightEar);

// An ear's surface and diffusion stages, with the filters' coefficients already set and the amount
// already clamped to [0, 1]: the render chain computes those once per placement for both ears.
inline float surfaceStage (EarState& ear, float x, float a) noexcept
{
    const float sA = ear.surfaceFilterA.step (x);
    const float sB = ear.surfaceFilterB.step (sA);
    return (sA * 0.58f + sB * 0.42f) * a + (1.0f - a) * x;
}

inline float diffusionStage (EarState& ear, float x, float a) noexcept
{
    float u = x;
    u = stepAllpass (ear.allpasses[0], u);
    u = stepAllpass (ear.allpasses[1], u);
    return (1.0f - a) * x + a * u;
}
