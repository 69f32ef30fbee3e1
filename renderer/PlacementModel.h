#pragma once

// From smoothed placement parameters to where the source is (geometry) and to what the render
// chain does about it (cues).
//
// Everything here is written once for V = float (one sample) and V = lanes::Float4 (four samples
// at once), with the same operations in the same order, so both give the same bits.

#include "Lanes.h"
#include "ModelMath.h"
#include "Primitives.h"

template <typename V>
struct BasicPlacementGeometry
{
    V x {}, y {};
    V distanceMetres {};
    V azimuth {};
    V sourceFacing {}, listenerFacing {};
    V towardListener {}, awayFromListener {}, behindListener {};
    V blur {};
    V distanceNorm {};
    V azimuthSine {}, azimuthCosine {}; // the direct tap turns by the azimuth alone
};

template <typename V>
struct BasicPlacementCues
{
    V delaySamples {};
    V level {};
    V airCutoffHz {};
    V surfaceAmount {};
    V surfaceCutoffHz {};
    V rearShade {};
    V proximityShelfDb {};
    V levelTrim {};
};

// How one binaural tap reads the source delay line for each ear.
template <typename V>
struct BasicTapReading
{
    V delayLeft {}, delayRight {};
    V gainLeft {}, gainRight {};
    V rearLoss {};
};

// The direct sound and the two side images: their angle offset, extra delay and gain.
template <typename V>
struct BasicTapLayout
{
    struct Tap
    {
        V angleOffset {};
        V extraDelay {};
        V gain {};
    };

    V spread {};
    V distanceShape {}; // distanceNorm^0.72, reused by the diffuser
    Tap taps[3] {};
};

using PlacementGeometry = BasicPlacementGeometry<float>;
using PlacementCues = BasicPlacementCues<float>;
using TapReading = BasicTapReading<float>;
using TapLayout = BasicTapLayout<float>;

// Air absorption at 10 kHz in dB per metre: ISO 9613-1 at 20 degrees C, 101.325 kPa, 60 % relative
// humidity. About 0.019887.
float airAbsorptionDbPerMetre() noexcept;

namespace placement_model
{
// lo when x < lo, otherwise the smaller of x and hi: the lower bound is tested first.
template <typename V>
inline V clampLowFirst (V x, float lo, float hi) noexcept
{
    using namespace lanes;
    return selectLess (x, splat<V> (lo), splat<V> (lo), minOf (x, splat<V> (hi)));
}

template <typename V>
inline V cosOf (V x) noexcept
{
    V s, c;
    model_math::sinCos (x, s, c);
    return c;
}

// atan2 (sin a, cos a): the angle a brought into [-pi, pi].
inline float principalAngle (float a) noexcept
{
    return model_math::principalAngle (a);
}

inline lanes::Float4 principalAngle (lanes::Float4 a) noexcept
{
    return model_math::principalAngle (a);
}
} // namespace placement_model

// The geometry of already smoothed values (positions, headings in degrees, blur).
template <typename V>
BasicPlacementGeometry<V> placementGeometry (V x, V y, V sourceDegrees, V listenerDegrees, V blur) noexcept
{
    using namespace lanes;
    using namespace placement_model;
    using dsp_constants::pi;

    BasicPlacementGeometry<V> g;
    g.x = x;
    g.y = y;
    g.sourceFacing = sourceDegrees * pi / 180.0f;
    g.listenerFacing = listenerDegrees * pi / 180.0f;
    g.blur = blur;

    const V radius = clampLowFirst (sqrtOf (x * x + y * y), 0.0f, 1.0f);
    g.distanceMetres = model_math::pow (radius, splat<V> (1.88f)) * 19.965f + 0.035f;
    g.distanceNorm = clampLowFirst ((g.distanceMetres - 0.035f) / 19.965f, 0.0f, 1.0f);

    V bearing, back; // back: from the source towards the listener, atan2 (-x, -y)
    model_math::atan2AndOpposite (x, y, bearing, back);
    g.azimuth = principalAngle (bearing - g.listenerFacing);

    const V w = principalAngle (g.sourceFacing - back);
    g.towardListener = clampLowFirst ((cosOf (w) + 1.0f) * 0.5f, 0.0f, 1.0f);
    g.awayFromListener = 1.0f - g.towardListener;
    model_math::sinCos (g.azimuth, g.azimuthSine, g.azimuthCosine);
    g.behindListener = clampLowFirst (-g.azimuthCosine, 0.0f, 1.0f);
    return g;
}

template <typename V>
BasicPlacementCues<V> placementCues (const BasicPlacementGeometry<V>& g, double sampleRate) noexcept
{
    using namespace lanes;
    using namespace placement_model;

    const float fs = static_cast<float> (sampleRate);
    const V a = model_math::pow (g.distanceNorm, splat<V> (0.76f));
    const V near = clampLowFirst ((2.2f - g.distanceMetres) / 2.2f, 0.0f, 1.0f);
    const V absorptionDb = clampLowFirst (std::max (airAbsorptionDbPerMetre(), 0.0f) * g.distanceMetres * 2.9f, 0.0f, 38.0f);

    BasicPlacementCues<V> c;
    c.delaySamples = maxOf (g.distanceMetres, splat<V> (0.42f)) / 343.0f * fs;
    c.level = clampLowFirst (1.0f / (g.distanceMetres * 0.25f + 1.0f) * (near * 2.05f + 1.0f)
                                 * (g.towardListener * 0.32f + 0.68f),
                             0.06f, 4.2f);

    // The cutoff at which a first-order low-pass takes lossDb off 10 kHz.
    const V lossDb = g.behindListener * 5.5f + absorptionDb + g.awayFromListener * 7.0f;
    const V lossFactor = model_math::pow (splat<V> (10.0f), lossDb / 10.0f) - 1.0f;
    c.airCutoffHz = selectLess (lossDb, splat<V> (0.1f), splat<V> (20000.0f),
                                clampLowFirst (10000.0f / sqrtOf (maxOf (lossFactor, splat<V> (0.001f))), 800.0f, 20000.0f));

    c.surfaceAmount = clampLowFirst (a * 0.52f + 0.035f + g.behindListener * 0.34f + g.blur * 0.12f
                                         + g.awayFromListener * 0.24f,
                                     0.0f, 0.94f);
    c.surfaceCutoffHz = 16000.0f - c.surfaceAmount * 15350.0f;
    c.rearShade = clampLowFirst (g.behindListener * 0.3f + a * 0.44f + g.awayFromListener * 0.26f, 0.0f, 0.82f);
    c.proximityShelfDb = clampLowFirst (near * 10.0f, 0.0f, 11.5f);
    c.levelTrim = clampLowFirst (model_math::pow (1.0f / maxOf (c.level, splat<V> (0.08f)), splat<V> (0.28f)), 0.58f, 1.65f);
    return c;
}

// The longest delay any tap reads, in seconds: 20 m of travel at 343 m/s, the right side tap's
// extra delay at full spread behind the listener from a source facing away (1.17 x 5.42 ms), and
// the widest interaural delay (a near source's 1.55 x 0.215 m at 343 m/s). The three need not meet
// in one placement, so their sum bounds every read.
inline constexpr double longestTapDelaySeconds = 20.0 / 343.0 + 1.17 * 5.42e-3 + 1.55 * 0.215 / 343.0;

// One tap, from the sine and cosine of the direction it arrives from.
template <typename V>
BasicTapReading<V> binauralTapFromSinCos (V s, V co, V distanceMetres, V delaySamples, V extraDelay,
                                          double sampleRate) noexcept
{
    using namespace lanes;
    using namespace placement_model;

    const V rear = clampLowFirst (-co, 0.0f, 1.0f);
    const V near = clampLowFirst ((1.4f - distanceMetres) / 1.4f, 0.0f, 1.0f);
    const V pan = (near * 0.34f + 0.34f + rear * 0.28f) * s;

    // 0.215 m of interaural path at 343 m/s, widened for a near source; only the far ear waits.
    const V itd = (near * 0.55f + 1.0f) * 0.215f * s / 343.0f * static_cast<float> (sampleRate);
    const V base = extraDelay + delaySamples;

    BasicTapReading<V> r;
    r.delayLeft = base + maxOf (itd, splat<V> (0.0f));
    r.delayRight = base + maxOf (-itd, splat<V> (0.0f));
    r.gainLeft = clampLowFirst (1.0f - pan, 0.18f, 1.68f);
    r.gainRight = clampLowFirst (1.0f + pan, 0.18f, 1.68f);
    r.rearLoss = 1.0f - rear * 0.18f;
    return r;
}

template <typename V>
BasicTapReading<V> binauralTap (V azimuth, V distanceMetres, V delaySamples, V angleOffset, V extraDelay,
                                double sampleRate) noexcept
{
    const V theta = angleOffset + azimuth;
    V s, co;
    model_math::sinCos (theta, s, co);
    return binauralTapFromSinCos (s, co, distanceMetres, delaySamples, extraDelay, sampleRate);
}

template <typename V>
BasicTapLayout<V> tapLayout (const BasicPlacementGeometry<V>& g, double sampleRate) noexcept
{
    using namespace lanes;
    using namespace placement_model;

    const float fs = static_cast<float> (sampleRate);
    const V dn = g.distanceNorm, bl = g.blur, aw = g.awayFromListener, bh = g.behindListener;

    BasicTapLayout<V> layout;
    const V dq = model_math::pow (dn, splat<V> (0.72f));
    layout.distanceShape = dq;
    layout.spread = clampLowFirst ((dq * 0.42f + 0.58f) * bl + dq * 0.25f + aw * 0.18f, 0.0f, 1.0f);

    const V sideAngle = (dn * 0.42f + 0.16f) * layout.spread;
    const V sideDelayMs = layout.spread * 3.05f + 0.22f + bh * 1.25f + aw * 0.9f;
    const V sideDelay = sideDelayMs * fs * 0.001f;
    const V sideGain = clampLowFirst (layout.spread * 0.2f + 0.14f + dq * 0.08f + aw * 0.06f, 0.12f, 0.43f);

    layout.taps[0] = { splat<V> (0.0f), splat<V> (0.0f), 1.0f - 2.0f * sideGain };
    layout.taps[1] = { -sideAngle, 0.72f * sideDelay, sideGain };
    layout.taps[2] = { sideAngle, 1.17f * sideDelay, sideGain };
    return layout;
}
