#include "Primitives.h"

float smoothingCoefficient (double sampleRate, double timeConstantMs) noexcept
{
    const auto samples = static_cast<float> (sampleRate * timeConstantMs * 0.001);
    return std::exp (-1.0f / std::max (samples, 1.0f));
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
