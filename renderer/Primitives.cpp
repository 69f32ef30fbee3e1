#include "Primitives.h"
#include "DelayLine.h"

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
