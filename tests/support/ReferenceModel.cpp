/*
 * Turns one sample's position, headings and blur into the delays, gains and filter coefficients of
 * its placement. It keeps no state: the caller smooths the inputs and calls referencePlacement
 * once a sample. Distance, azimuth, behind and away come first and drive the cues; the cues shape
 * three taps, the direct sound and two side images, and the cutoffs that onePole turns into
 * coefficients. Some steps read results set earlier, as levelTrim does with level, so the order
 * counts. Regrouping a float expression can change its rounding and so break a comparison to the
 * bit.
 */
#include "ReferenceModel.h"

#include "renderer/ModelMath.h"

#include <algorithm>
#include <cmath>

using namespace tessaravine;

namespace testing_support
{
namespace
{
constexpr float pi = 3.1415927f, twoPi = 6.2831855f;

float clamp (float x, float lo, float hi)
{
    return x < lo ? lo : std::min (x, hi);
}

// atan2 of the rounded sine and cosine: the angle brought into [-pi, pi].
float wrapped (float a)
{
    return model_math::atan2 (model_math::sin (a), model_math::cos (a));
}

// One-pole coefficient: 1 - exp(-2 pi fc / fs), the cutoff kept within [5 Hz, 0.45 fs].
float onePole (float cutoffHz, double sampleRate)
{
    const float top = static_cast<float> (sampleRate * 0.45);
    // At 44.1 kHz the upper bound is 19845 Hz, so a request for 20000 Hz is cut to that.
    const float fc = cutoffHz < 5.0f ? 5.0f : std::min (cutoffHz, top);
    return 1.0f - model_math::exp (-twoPi * fc / static_cast<float> (sampleRate));
}

// ISO 9613-1 at 10 kHz, 20 degrees C, 101.325 kPa, 60 % relative humidity, in dB per metre.
float airAbsorption()
{
    const double h = std::exp (1.34235525) * 0.61078 * 0.6 / 101.325;
    const double frO = (h + 0.02) / (h + 0.391) * (h * 40400.0) + 24.0;
    const double frN = h * 280.0 + 9.0;
    return static_cast<float> (8.686e8 * ((std::exp (-7.63806963) * 0.01275 / (1e8 / frO + frO)
                                           + std::exp (-11.4344196) * 0.1068 / (1e8 / frN + frN))
                                          + 1.84e-11));
}
} // namespace

ReferencePlacement referencePlacement (float x, float y, float sourceDegrees, float listenerDegrees, float blur,
                                       double sampleRate)
{
    const float fs = static_cast<float> (sampleRate);

    // Geometry.
    const float sourceFacing = sourceDegrees * pi / 180.0f;
    const float listenerFacing = listenerDegrees * pi / 180.0f;
    const float radius = clamp (std::sqrt (x * x + y * y), 0.0f, 1.0f);
    // Runs from 0.035 at the centre to 20 at radius 1, bent so that half the radius gives only
    // about 5.46.
    const float distance = model_math::pow (radius, 1.88f) * 19.965f + 0.035f;
    const float distanceNorm = clamp ((distance - 0.035f) / 19.965f, 0.0f, 1.0f);
    const float azimuth = wrapped (model_math::atan2 (x, y) - listenerFacing);
    // atan2 (-x, -y) points from the source back to the listener at the origin, so w is 0 when the
    // source faces the listener. A source at (0, 1) turned to 180 degrees gives toward 1; turned
    // to 0 degrees it gives 0.
    const float w = wrapped (sourceFacing - model_math::atan2 (-x, -y));
    const float toward = clamp ((model_math::cos (w) + 1.0f) * 0.5f, 0.0f, 1.0f);
    const float away = 1.0f - toward;
    const float behind = clamp (-model_math::cos (azimuth), 0.0f, 1.0f);

    // Cues.
    ReferencePlacement p {};
    const float a = model_math::pow (distanceNorm, 0.76f);
    const float near = clamp ((2.2f - distance) / 2.2f, 0.0f, 1.0f);
    const float absorptionDb = clamp (std::max (airAbsorption(), 0.0f) * distance * 2.9f, 0.0f, 38.0f);
    // Distances below 0.42 share one delay, about 58.8 samples at 48 kHz.
    const float delaySamples = std::max (distance, 0.42f) / 343.0f * fs;
    p.level = clamp (1.0f / (distance * 0.25f + 1.0f) * (near * 2.05f + 1.0f) * (toward * 0.32f + 0.68f), 0.06f, 4.2f);
    const float lossDb = behind * 5.5f + absorptionDb + away * 7.0f;
    // The cutoff at which a first-order low-pass loses lossDb at 10 kHz: 5.5 dB gives about 6265
    // Hz. Near 0 dB the root approaches zero, so small losses go straight to the ceiling.
    const float airCutoff = lossDb < 0.1f
                                ? 20000.0f
                                : clamp (10000.0f / std::sqrt (std::max (model_math::pow (10.0f, lossDb / 10.0f) - 1.0f, 0.001f)),
                                         800.0f, 20000.0f);
    const float surfaceBase = clamp (a * 0.52f + 0.035f + behind * 0.34f + blur * 0.12f + away * 0.24f, 0.0f, 0.94f);
    const float surfaceCutoff = 16000.0f - surfaceBase * 15350.0f;
    p.rearShade = clamp (behind * 0.3f + a * 0.44f + away * 0.26f, 0.0f, 0.82f);
    p.proximityShelfDb = clamp (near * 10.0f, 0.0f, 11.5f);
    // Gives back part of the level change: a level of 0.5 yields a trim of about 1.21, not 2.
    p.levelTrim = clamp (model_math::pow (1.0f / std::max (p.level, 0.08f), 0.28f), 0.58f, 1.65f);

    // The direct sound and the two side images.
    const float shape = model_math::pow (distanceNorm, 0.72f);
    const float spread = clamp ((shape * 0.42f + 0.58f) * blur + shape * 0.25f + away * 0.18f, 0.0f, 1.0f);
    const float sideAngle = (distanceNorm * 0.42f + 0.16f) * spread;
    const float sideDelay = (spread * 3.05f + 0.22f + behind * 1.25f + away * 0.9f) * fs * 0.001f;
    const float sideGain = clamp (spread * 0.2f + 0.14f + shape * 0.08f + away * 0.06f, 0.12f, 0.43f);
    // The centre takes what the sides leave, so the three gains sum to 1; at the side cap of 0.43
    // it keeps 0.14. The sides get unequal delays, so they do not arrive together.
    const struct
    {
        float offset, extra, gain;
    } layout[3] = { { 0.0f, 0.0f, 1.0f - 2.0f * sideGain }, { -sideAngle, 0.72f * sideDelay, sideGain },
                    { sideAngle, 1.17f * sideDelay, sideGain } };

    for (int i = 0; i < 3; ++i)
    {
        const float theta = layout[i].offset + azimuth;
        const float s = model_math::sin (theta), co = model_math::cos (theta);
        const float rear = clamp (-co, 0.0f, 1.0f);
        const float tapNear = clamp ((1.4f - distance) / 1.4f, 0.0f, 1.0f);
        const float pan = (tapNear * 0.34f + 0.34f + rear * 0.28f) * s;
        // Positive when the tap lies to the right. The lag is then added to the left ear alone, so
        // neither ear falls below the base delay. A distant tap hard right at 48 kHz reaches the
        // left ear about 30 samples late, with gains of 0.66 left and 1.34 right.
        const float itd = (tapNear * 0.55f + 1.0f) * 0.215f * s / 343.0f * fs;
        const float base = layout[i].extra + delaySamples;
        p.taps[i] = { base + std::max (itd, 0.0f), base + std::max (-itd, 0.0f), clamp (1.0f - pan, 0.18f, 1.68f),
                      clamp (1.0f + pan, 0.18f, 1.68f), 1.0f - rear * 0.18f, layout[i].gain };
    }

    // The chain's filters.
    p.airCoefficient = onePole (clamp (airCutoff - behind * 3800.0f - away * 5200.0f, 700.0f, 20000.0f), sampleRate);
    p.surfaceACoefficient = onePole (surfaceCutoff, sampleRate);
    p.surfaceBCoefficient = onePole (surfaceCutoff * 0.76f, sampleRate);
    p.surfaceAmount = clamp (behind * 0.12f + surfaceBase + away * 0.16f, 0.0f, 1.0f);
    p.rearShadeCoefficient = onePole (clamp (10800.0f - p.rearShade * 5200.0f, 2400.0f, 12000.0f), sampleRate);
    p.diffusionAmount = clamp (clamp ((shape * 0.32f + 0.18f) * spread + behind * 0.12f + away * 0.13f, 0.0f, 0.72f), 0.0f, 1.0f);
    return p;
}
} // namespace testing_support
