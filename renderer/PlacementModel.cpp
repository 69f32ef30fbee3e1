#include "PlacementModel.h"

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

PlacementGeometry placementGeometry (float x, float y, float sourceDegrees, float listenerDegrees, float blur) noexcept
{
    using dsp_constants::pi;
    PlacementGeometry g;
    g.x = x;
    g.y = y;
    g.sourceFacing = sourceDegrees * pi / 180.0f;
    g.listenerFacing = listenerDegrees * pi / 180.0f;
    g.blur = blur;

    const float radius = clampLowFirst (std::sqrt (x * x + y * y), 0.0f, 1.0f);
    g.distanceMetres = std::pow (radius, 1.88f) * 19.965f + 0.035f;
    g.distanceNorm = clampLowFirst ((g.distanceMetres - 0.035f) / 19.965f, 0.0f, 1.0f);

    const float bearing = std::atan2 (x, y);
    g.azimuth = std::atan2 (std::sin (bearing - g.listenerFacing), std::cos (bearing - g.listenerFacing));

    const float back = std::atan2 (-x, -y); // from the source towards the listener
    const float w = std::atan2 (std::sin (g.sourceFacing - back), std::cos (g.sourceFacing - back));
    g.towardListener = clampLowFirst ((std::cos (w) + 1.0f) * 0.5f, 0.0f, 1.0f);
    g.awayFromListener = 1.0f - g.towardListener;
    g.behindListener = clampLowFirst (-std::cos (g.azimuth), 0.0f, 1.0f);
    return g;
}

PlacementCues placementCues (const PlacementGeometry& g, double sampleRate) noexcept
{
    const float fs = static_cast<float> (sampleRate);
    const float a = std::pow (g.distanceNorm, 0.76f);
    const float near = clampLowFirst ((2.2f - g.distanceMetres) / 2.2f, 0.0f, 1.0f);
    const float absorptionDb =
        clampLowFirst (std::max (airAbsorptionDbPerMetre(), 0.0f) * g.distanceMetres * 2.9f, 0.0f, 38.0f);

    PlacementCues c;
    c.delaySamples = std::max (g.distanceMetres, 0.42f) / 343.0f * fs;
    c.level = clampLowFirst (1.0f / (g.distanceMetres * 0.25f + 1.0f) * (near * 2.05f + 1.0f)
                                 * (g.towardListener * 0.32f + 0.68f),
                             0.06f, 4.2f);

    // The cutoff at which a first-order low-pass takes lossDb off 10 kHz.
    const float lossDb = g.behindListener * 5.5f + absorptionDb + g.awayFromListener * 7.0f;
    c.airCutoffHz = lossDb < 0.1f
                        ? 20000.0f
                        : clampLowFirst (10000.0f / std::sqrt (std::max (std::pow (10.0f, lossDb / 10.0f) - 1.0f, 0.001f)),
                                         800.0f, 20000.0f);

    c.surfaceAmount = clampLowFirst (a * 0.52f + 0.035f + g.behindListener * 0.34f + g.blur * 0.12f
                                         + g.awayFromListener * 0.24f,
                                     0.0f, 0.94f);
    c.surfaceCutoffHz = 16000.0f - c.surfaceAmount * 15350.0f;
    c.rearShade = clampLowFirst (g.behindListener * 0.3f + a * 0.44f + g.awayFromListener * 0.26f, 0.0f, 0.82f);
    c.proximityShelfDb = clampLowFirst (near * 10.0f, 0.0f, 11.5f);
    c.levelTrim = clampLowFirst (std::pow (1.0f / std::max (c.level, 0.08f), 0.28f), 0.58f, 1.65f);
    return c;
}

TapReading binauralTap (float azimuth, float distanceMetres, float delaySamples, float angleOffset, float extraDelay,
                        double sampleRate) noexcept
{
    const float theta = angleOffset + azimuth;
    const float s = std::sin (theta);
    const float co = std::cos (theta);
    const float rear = clampLowFirst (-co, 0.0f, 1.0f);
    const float near = clampLowFirst ((1.4f - distanceMetres) / 1.4f, 0.0f, 1.0f);
    const float pan = (near * 0.34f + 0.34f + rear * 0.28f) * s;

    // 0.215 m of interaural path at 343 m/s, widened for a near source; only the far ear waits.
    const float itd = (near * 0.55f + 1.0f) * 0.215f * s / 343.0f * static_cast<float> (sampleRate);
    const float base = extraDelay + delaySamples;

    TapReading r;
    r.delayLeft = base + std::max (itd, 0.0f);
    r.delayRight = base + std::max (-itd, 0.0f);
    r.gainLeft = clampLowFirst (1.0f - pan, 0.18f, 1.68f);
    r.gainRight = clampLowFirst (1.0f + pan, 0.18f, 1.68f);
    r.rearLoss = 1.0f - rear * 0.18f;
    return r;
}

TapLayout tapLayout (const PlacementGeometry& g, double sampleRate) noexcept
{
    const float fs = static_cast<float> (sampleRate);
    const float dn = g.distanceNorm, bl = g.blur, aw = g.awayFromListener, bh = g.behindListener;

    TapLayout layout;
    const float dq = std::pow (dn, 0.72f);
    layout.distanceShape = dq;
    layout.spread = clampLowFirst ((dq * 0.42f + 0.58f) * bl + dq * 0.25f + aw * 0.18f, 0.0f, 1.0f);

    const float sideAngle = (dn * 0.42f + 0.16f) * layout.spread;
    const float sideDelayMs = layout.spread * 3.05f + 0.22f + bh * 1.25f + aw * 0.9f;
    const float sideDelay = sideDelayMs * fs * 0.001f;
    const float sideGain = clampLowFirst (layout.spread * 0.2f + 0.14f + dq * 0.08f + aw * 0.06f, 0.12f, 0.43f);

    layout.taps[0] = { 0.0f, 0.0f, 1.0f - 2.0f * sideGain };
    layout.taps[1] = { -sideAngle, 0.72f * sideDelay, sideGain };
    layout.taps[2] = { sideAngle, 1.17f * sideDelay, sideGain };
    return layout;
}
