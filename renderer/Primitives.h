#pragma once

// The renderer's building blocks: plain value types and free functions, all in 32-bit float,
// with the sample rate held as a double. The order of every operation is deliberate: the
// render is specified to the bit, so do not "simplify" an expression.

#include "Lanes.h"
#include "ModelMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessaravine
{

namespace dsp_constants
{
inline constexpr float twoPi = 6.2831855f;
inline constexpr float pi = 3.1415927f;
inline constexpr float halfPi = 1.5707964f;
} // namespace dsp_constants

// lo when x < lo, otherwise the smaller of x and hi: the lower bound is tested first. For one
// value or four.
template <typename V>
inline V clampLowFirst (V x, float lo, float hi) noexcept
{
    using namespace lanes;
    return selectLess (x, splat<V> (lo), splat<V> (lo), minOf (x, splat<V> (hi)));
}

// Bitwise equality: the same inputs give the same outputs, to the last bit.
inline bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// The dry input's share of the output, for one sample or four. At mix 1 the dry gain is exactly 0
// and the input takes no part at all, so a sample that is not a number cannot reach the output
// that way.
template <typename V>
inline V dryShare (V x, float gain) noexcept
{
    return gain == 0.0f ? lanes::splat<V> (0.0f) : x * gain;
}

inline float decibelsToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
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

// exp(-1 / samples) for a time constant, floored at one sample.
float smoothingCoefficient (double sampleRate, double timeConstantMs) noexcept;

struct ParameterSmoother
{
    float value = 0.0f;
    float coefficient = 0.0f;

    // Moves the fraction (1 - coefficient) of the way. Once a step no longer changes the value,
    // what is left of the way is below float resolution, and where it stopped would depend on
    // where it came from: it lands on the target then, so the same settings always rest on the
    // same value, however they were reached.
    float step (float target) noexcept
    {
        const float next = (value - target) * coefficient + target;
        value = next != value ? next : target;
        return value;
    }

    // The same step without landing, for paths that check for a stall themselves.
    float stepWithoutLanding (float target) noexcept
    {
        value = (value - target) * coefficient + target;
        return value;
    }
};

// A smoother rests on a target when a step towards it leaves it exactly where it is; it then
// stays there for as long as the target does.
template <typename Smoother>
inline bool restsOn (Smoother smoother, float target) noexcept
{
    const float before = smoother.value;
    return sameBits (smoother.step (target), before);
}

// Smooths a heading in degrees along the shorter arc and keeps it in [-180, 180]; lands on its
// target once a step no longer moves it, as the parameter smoother does.
struct AngleSmoother
{
    float value = 0.0f;
    float coefficient = 0.0f;

    float step (float target) noexcept;

    // a.step (targetA) and b.step (targetB), the two worked on together.
    static void stepBoth (AngleSmoother& a, float targetA, AngleSmoother& b, float targetB) noexcept;

private:
    void moveTo (float next, float target) noexcept { value = sameBits (next, value) ? wrapDegrees (target) : next; }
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
    moveTo (wrapDegrees (value + model_math::principalAngle (d) * 180.0f / pi * (1.0f - coefficient)), target);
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
    a.moveTo (wrapDegrees (a.value + arcA * 180.0f / pi * (1.0f - a.coefficient)), targetA);
    b.moveTo (wrapDegrees (b.value + arcB * 180.0f / pi * (1.0f - b.coefficient)), targetB);
}
} // namespace tessaravine
