#include "Primitives.h"

float smoothingCoefficient (double sampleRate, double timeConstantMs) noexcept
{
    const auto samples = static_cast<float> (sampleRate * timeConstantMs * 0.001);
    return std::exp (-1.0f / std::max (samples, 1.0f));
}

float AngleSmoother::step (float target) noexcept
{
    using dsp_constants::pi;
    const float d = (target - value) * pi / 180.0f;
    const float shorterArc = std::atan2 (std::sin (d), std::cos (d));
    value = value + shorterArc * 180.0f / pi * (1.0f - coefficient);

    while (value > 180.0f)
        value -= 360.0f;
    while (value < -180.0f)
        value += 360.0f;
    return value;
}

float readFractional (const std::vector<float>& buffer, int writeIndex, float delaySamples) noexcept
{
    const auto n = static_cast<int> (buffer.size());
    if (n < 4)
        return 0.0f;

    // A delay that is not a number reads as no delay, so the index below is always in range.
    const float d = ! (delaySamples >= 0.0f) ? 0.0f : std::min (delaySamples, static_cast<float> (n - 2));
    float p = static_cast<float> (writeIndex) - d;
    while (p < 0.0f)
        p += static_cast<float> (n);

    // The fraction comes from the position before it wraps: a tiny negative position plus n can
    // round to exactly n, which must read slot 0 with fraction 0, not extrapolate by n.
    const int whole = static_cast<int> (p);
    const float f = p - static_cast<float> (whole);
    const int i = whole % n;
    const int j = (i + 1) % n;
    const float a = buffer[static_cast<size_t> (i)];
    const float b = buffer[static_cast<size_t> (j)];
    return (b - a) * f + a;
}

size_t circularBufferLength (double sampleRate, double seconds) noexcept
{
    const auto samples = std::ceil (sampleRate * seconds) + 4.0;
    return static_cast<size_t> (std::max (samples, 8.0));
}

void prepareAllpass (AllpassSection& section, double sampleRate, float delayMs, float feedback)
{
    section.buffer.assign (circularBufferLength (sampleRate, AllpassSection::lengthSeconds), 0.0f);
    section.writeIndex = 0;
    section.delaySamples = std::max (static_cast<float> (static_cast<double> (delayMs) * sampleRate * 0.001), 1.0f);
    section.feedback = clampLowFirst (feedback, 0.05f, 0.72f);
    resetAllpass (section);
}

void resetAllpass (AllpassSection& section) noexcept
{
    std::fill (section.buffer.begin(), section.buffer.end(), 0.0f);
    section.writeIndex = 0;
}

float stepAllpass (AllpassSection& section, float x) noexcept
{
    const float d = readFractional (section.buffer, section.writeIndex, section.delaySamples);
    const float v = section.feedback * d + x;
    const float y = d - section.feedback * v;
    writeSample (section.buffer, section.writeIndex, v);
    advanceWriteIndex (section.buffer, section.writeIndex);
    return y;
}

void prepareEar (EarState& ear, double sampleRate, bool isRightEar)
{
    // The ears differ only in their diffuser delays, which decorrelates them.
    ear.sampleRate = sampleRate;
    prepareAllpass (ear.allpasses[0], sampleRate, isRightEar ? 1.31f : 1.07f, 0.38f);
    prepareAllpass (ear.allpasses[1], sampleRate, isRightEar ? 3.8f : 3.23f, 0.43f);
    ear.airFilter.state = 0.0f;
    ear.surfaceFilterA.state = 0.0f;
    ear.surfaceFilterB.state = 0.0f;
    resetAllpass (ear.allpasses[0]);
    resetAllpass (ear.allpasses[1]);
}

float processSurface (EarState& ear, float x, float amount, float cutoffHz) noexcept
{
    ear.surfaceFilterA.setCutoff (cutoffHz, ear.sampleRate);
    ear.surfaceFilterB.setCutoff (cutoffHz * 0.76f, ear.sampleRate);
    const float sA = ear.surfaceFilterA.step (x);
    const float sB = ear.surfaceFilterB.step (sA);
    const float a = clampLowFirst (amount, 0.0f, 1.0f);
    return (sA * 0.58f + sB * 0.42f) * a + (1.0f - a) * x;
}

float processDiffusion (EarState& ear, float x, float amount) noexcept
{
    float u = x;
    u = stepAllpass (ear.allpasses[0], u);
    u = stepAllpass (ear.allpasses[1], u);
    const float a = clampLowFirst (amount, 0.0f, 1.0f);
    return (1.0f - a) * x + a * u;
}
