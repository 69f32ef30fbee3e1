/*
 * Turns a time constant into a per-sample decay factor.
 */
#include "Primitives.h"

namespace tessaravine
{

float smoothingCoefficient (double sampleRate, double timeConstantMs) noexcept
{
    const auto samples = static_cast<float> (sampleRate * timeConstantMs * 0.001);
    // Floored, so 0 ms gives exp(-1), about 0.368, not a division by zero.
    return std::exp (-1.0f / std::max (samples, 1.0f));
}
} // namespace tessaravine
