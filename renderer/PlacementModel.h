#pragma once

// From smoothed placement parameters to where the source is (geometry) and to what the render
// chain does about it (cues).
//
// Everything here is written once for V = float (one sample) and the lanes (four or eight samples
// at once), with the same operations in the same order, so every width gives the same bits.

#include "Primitives.h" // and with it the lanes and the model's functions

namespace tessaravine
{

// The model's facts, each named once: the formulas below use them, and so do the render chain's
// tail and line lengths, the source map and the tests.
namespace model_facts
{
// Radius r on the map (0 to 1) is r^distanceExponent x distanceSpanMetres + nearestMetres away.
inline constexpr float nearestMetres = 0.035f;
inline constexpr float distanceSpanMetres = 19.965f;
inline constexpr float distanceExponent = 1.88f;
inline constexpr double farthestMetres = double (nearestMetres) + double (distanceSpanMetres);

inline constexpr float speedOfSound = 343.0f; // metres per second

// Interaural path, widened by up to this share for a near source.
inline constexpr float interauralPathMetres = 0.215f;
inline constexpr float nearInterauralWidening = 0.55f;

// The side images' delay: spread x 3.05 + 0.22 ms, more behind the listener and from a source
// facing away; the left image takes 0.72 of it, the right 1.17.
inline constexpr float sideDelayPerSpreadMs = 3.05f, sideDelayBaseMs = 0.22f;
inline constexpr float sideDelayBehindMs = 1.25f, sideDelayAwayMs = 0.9f;
inline constexpr float leftSideDelayShare = 0.72f, rightSideDelayShare = 1.17f;
inline constexpr double longestSideDelayMs =
    double (sideDelayPerSpreadMs) + double (sideDelayBaseMs) + double (sideDelayBehindMs) + double (sideDelayAwayMs);

// The lowest cutoffs the chain's one-poles can be given, and the shelf's highest gain: what bounds
// how long the chain rings.
inline constexpr float airCutoffFloorHz = 700.0f;
inline constexpr float surfaceAmountCeiling = 0.94f;
inline constexpr float surfaceCutoffTopHz = 16000.0f, surfaceCutoffSpanHz = 15350.0f;
inline constexpr float surfaceSecondCutoffShare = 0.76f; // the second of the surface pair, below the first
inline constexpr float rearShadeCutoffFloorHz = 2400.0f;
inline constexpr float proximityShelfCeilingDb = 11.5f;
} // namespace model_facts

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
    V distanceTone {}, distanceShape {}; // distanceNorm^0.76 and ^0.72, from one logarithm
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

// Air absorption at 10 kHz in dB per metre: ISO 9613-1 at 20 degrees C, 101.325 kPa, 60 % relative
// humidity. About 0.019887.
float airAbsorptionDbPerMetre() noexcept;

namespace placement_model
{
template <typename V>
inline V cosOf (V x) noexcept
{
    V s, c;
    model_math::sinCos (x, s, c);
    return c;
}
} // namespace placement_model

// The points between the placement's stages, in the order the work reaches them: a caller with
// work that waits on long chains of its own can put it there, beside this work that does not wait.
namespace placement_stage
{
enum : int
{
    distance,       // the geometry's distance
    bearings,       // its bearing and the way back
    headings,       // the azimuth and the source's heading towards the listener
    geometry,       // the whole geometry
    cues,
    layout,         // the three taps' layout
    taps,           // the three taps
    airFilter,      // the air one-pole's coefficient
    surfaceFilters, // the surface pair's coefficients
    count
};
} // namespace placement_stage

// The geometry of already smoothed values (positions, headings in degrees, blur). `between (stage)`
// runs after each of the first three stages.
template <typename V, typename Between>
BasicPlacementGeometry<V> placementGeometry (V x, V y, V sourceDegrees, V listenerDegrees, V blur, Between&& between) noexcept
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
    using namespace model_facts;
    g.distanceMetres = model_math::pow (radius, splat<V> (distanceExponent)) * distanceSpanMetres + nearestMetres;
    g.distanceNorm = clampLowFirst ((g.distanceMetres - nearestMetres) / distanceSpanMetres, 0.0f, 1.0f);
    model_math::powersOf (g.distanceNorm, splat<V> (0.76f), splat<V> (0.72f), g.distanceTone, g.distanceShape);
    between (placement_stage::distance);

    V bearing, back; // back: from the source towards the listener, atan2 (-x, -y)
    model_math::atan2AndOpposite (x, y, bearing, back);
    between (placement_stage::bearings);
    g.azimuth = model_math::principalAngle (bearing - g.listenerFacing);

    const V w = model_math::principalAngle (g.sourceFacing - back);
    between (placement_stage::headings);
    g.towardListener = clampLowFirst ((cosOf (w) + 1.0f) * 0.5f, 0.0f, 1.0f);
    g.awayFromListener = 1.0f - g.towardListener;
    model_math::sinCos (g.azimuth, g.azimuthSine, g.azimuthCosine);
    g.behindListener = clampLowFirst (-g.azimuthCosine, 0.0f, 1.0f);
    return g;
}

template <typename V>
BasicPlacementGeometry<V> placementGeometry (V x, V y, V sourceDegrees, V listenerDegrees, V blur) noexcept
{
    return placementGeometry (x, y, sourceDegrees, listenerDegrees, blur, [] (int) {});
}

template <typename V>
BasicPlacementCues<V> placementCues (const BasicPlacementGeometry<V>& g, double sampleRate) noexcept
{
    using namespace lanes;
    using namespace placement_model;

    const float fs = static_cast<float> (sampleRate);
    const V a = g.distanceTone;
    const V near = clampLowFirst ((2.2f - g.distanceMetres) / 2.2f, 0.0f, 1.0f);
    const V absorptionDb = clampLowFirst (std::max (airAbsorptionDbPerMetre(), 0.0f) * g.distanceMetres * 2.9f, 0.0f, 38.0f);

    BasicPlacementCues<V> c;
    c.delaySamples = maxOf (g.distanceMetres, splat<V> (0.42f)) / model_facts::speedOfSound * fs;
    c.level = clampLowFirst (1.0f / (g.distanceMetres * 0.25f + 1.0f) * (near * 2.05f + 1.0f)
                                 * (g.towardListener * 0.32f + 0.68f),
                             0.06f, 4.2f);

    // The cutoff at which a first-order low-pass takes lossDb off 10 kHz.
    const V lossDb = g.behindListener * 5.5f + absorptionDb + g.awayFromListener * 7.0f;
    const V lossFactor = model_math::powOfTen (lossDb / 10.0f) - 1.0f;
    c.airCutoffHz = selectLess (lossDb, splat<V> (0.1f), splat<V> (20000.0f),
                                clampLowFirst (10000.0f / sqrtOf (maxOf (lossFactor, splat<V> (0.001f))), 800.0f, 20000.0f));

    c.surfaceAmount = clampLowFirst (a * 0.52f + 0.035f + g.behindListener * 0.34f + g.blur * 0.12f
                                         + g.awayFromListener * 0.24f,
                                     0.0f, model_facts::surfaceAmountCeiling);
    c.surfaceCutoffHz = model_facts::surfaceCutoffTopHz - c.surfaceAmount * model_facts::surfaceCutoffSpanHz;
    c.rearShade = clampLowFirst (g.behindListener * 0.3f + a * 0.44f + g.awayFromListener * 0.26f, 0.0f, 0.82f);
    c.proximityShelfDb = clampLowFirst (near * 10.0f, 0.0f, model_facts::proximityShelfCeilingDb);
    c.levelTrim = clampLowFirst (model_math::pow (1.0f / maxOf (c.level, splat<V> (0.08f)), splat<V> (0.28f)), 0.58f, 1.65f);
    return c;
}

// The longest delay any tap reads, in seconds: the farthest distance's travel, the right side
// image's extra delay at full spread behind the listener from a source facing away, and the widest
// interaural delay (a near source's). The three need not meet in one placement, so their sum
// bounds every read.
inline constexpr double longestTapDelaySeconds =
    model_facts::farthestMetres / model_facts::speedOfSound
    + double (model_facts::rightSideDelayShare) * model_facts::longestSideDelayMs * 1e-3
    + (1.0 + double (model_facts::nearInterauralWidening)) * double (model_facts::interauralPathMetres) / model_facts::speedOfSound;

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

    // The interaural path, widened for a near source; only the far ear waits.
    using namespace model_facts;
    const V itd = (near * nearInterauralWidening + 1.0f) * interauralPathMetres * s / speedOfSound
                * static_cast<float> (sampleRate);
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
    const V dq = g.distanceShape;
    layout.distanceShape = dq;
    layout.spread = clampLowFirst ((dq * 0.42f + 0.58f) * bl + dq * 0.25f + aw * 0.18f, 0.0f, 1.0f);

    const V sideAngle = (dn * 0.42f + 0.16f) * layout.spread;
    using namespace model_facts;
    const V sideDelayMs = layout.spread * sideDelayPerSpreadMs + sideDelayBaseMs + bh * sideDelayBehindMs + aw * sideDelayAwayMs;
    const V sideDelay = sideDelayMs * fs * 0.001f;
    const V sideGain = clampLowFirst (layout.spread * 0.2f + 0.14f + dq * 0.08f + aw * 0.06f, 0.12f, 0.43f);

    layout.taps[0] = { splat<V> (0.0f), splat<V> (0.0f), 1.0f - 2.0f * sideGain };
    layout.taps[1] = { -sideAngle, leftSideDelayShare * sideDelay, sideGain };
    layout.taps[2] = { sideAngle, rightSideDelayShare * sideDelay, sideGain };
    return layout;
}
} // namespace tessaravine
