#include "PlacementModel.h"

namespace tessaravine
{

namespace
{
double isoAirAbsorptionAt10kHz() noexcept
{
    // Saturation vapour pressure by Magnus, then the molar fraction of water vapour.
    const double h = std::exp (1.34235525) * 0.61078 * 0.6 / 101.325;
    const double oxygenRelaxation = (h + 0.02) / (h + 0.391) * (h * 40400.0) + 24.0;
    const double nitrogenRelaxation = h * 280.0 + 9.0; // T equals the reference temperature
    const double f2 = 1e8;
    return 8.686e8 * ((std::exp (-7.63806963) * 0.01275 / (f2 / oxygenRelaxation + oxygenRelaxation)
                       + std::exp (-11.4344196) * 0.1068 / (f2 / nitrogenRelaxation + nitrogenRelaxation))
                      + 1.84e-11);
}
} // namespace

float airAbsorptionDbPerMetre() noexcept
{
    static const float alpha = static_cast<float> (isoAirAbsorptionAt10kHz());
    return alpha;
}
} // namespace tessaravine
