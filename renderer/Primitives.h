#pragma once

// The renderer's building blocks: plain value types and free functions, all in 32-bit float,
// with the sample rate held as a double. The order of every operation is deliberate: the
// render is specified to the bit, so do not "simplify" an expression.

#include <algorithm>
#include <cmath>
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

// Every one-pole cutoff lives in [5 Hz, 0.45 fs].
inline float clampCutoff (float cutoffHz, double sampleRate) noexcept
{
    return cutoffHz < 5.0f ? 5.0f : std::min (cutoffHz, static_cast<float> (sampleRate * 0.45));
}

struct OnePoleLowPass
{
    float state = 0.0f;
    float coefficient = 1.0f;

    void setCutoff (float cutoffHz, double sampleRate) noexcept
    {
        const auto fc = clampCutoff (cutoffHz, sampleRate);
        coefficient = 1.0f - std::exp (-dsp_constants::twoPi * fc / static_cast<float> (sampleRate));
    }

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
};

// Linear interpolation between the two samples around w - d, on a circular buffer.
float readFractional (const std::vector<float>& buffer, int writeIndex, float delaySamples) noexcept;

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
float stepAllpass (AllpassSection& section, float x) noexcept;

struct EarState
{
    double sampleRate = 44100.0;
    OnePoleLowPass airFilter;
    OnePoleLowPass surfaceFilterA;
    OnePoleLowPass surfaceFilterB;
    AllpassSection allpasses[2];
};

void prepareEar (EarState& ear, double sampleRate, bool isRightEar);
float processSurface (EarState& ear, float x, float amount, float cutoffHz) noexcept;
float processDiffusion (EarState& ear, float x, float amount) noexcept;
