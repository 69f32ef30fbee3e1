#pragma once

// Everything one sample's smoothed placement decides for the render chain, computed together:
// for one sample, or for four consecutive samples at once.

#include "PlacementModel.h"

#include <cstring>
#include <type_traits>

namespace tessaravine
{

template <typename V>
struct PlacementValues
{
    BasicPlacementGeometry<V> geometry;
    BasicPlacementCues<V> cues;
    BasicTapReading<V> taps[3];
    V tapGains[3] {};
    V airCoefficient {}, surfaceACoefficient {}, surfaceBCoefficient {}, rearShadeCoefficient {};
    V surfaceAmount {}, diffusionAmount {}; // clamped to [0, 1]
};

// Written into f, every member. `between (stage)` runs at each of the placement_stage points.
template <typename V, typename Between>
void placementValuesInto (PlacementValues<V>& f, V x, V y, V sourceDegrees, V listenerDegrees, V blur, double sampleRate,
                          Between&& between) noexcept
{
    const auto& g = f.geometry = placementGeometry (x, y, sourceDegrees, listenerDegrees, blur, between);
    between (placement_stage::geometry);
    const auto& c = f.cues = placementCues (g, sampleRate);
    between (placement_stage::cues);

    const auto layout = tapLayout (g, sampleRate);
    between (placement_stage::layout);
    // The direct tap arrives from the azimuth itself: its offset of 0 changes at most the sign of a
    // zero azimuth, which no value of the tap keeps. The geometry's sine and cosine serve.
    f.taps[0] = binauralTapFromSinCos (g.azimuthSine, g.azimuthCosine, g.distanceMetres, c.delaySamples,
                                       layout.taps[0].extraDelay, sampleRate);
    for (int i = 1; i < 3; ++i)
    {
        const auto& tap = layout.taps[i];
        f.taps[i] = binauralTap (g.azimuth, g.distanceMetres, c.delaySamples, tap.angleOffset, tap.extraDelay, sampleRate);
    }
    for (int i = 0; i < 3; ++i)
        f.tapGains[i] = layout.taps[i].gain;
    between (placement_stage::taps);

    // Both ears run at the same rate with the same cutoffs: one coefficient serves both.
    const V aw = g.awayFromListener, bh = g.behindListener;
    using namespace model_facts;
    const V airCut = clampLowFirst (c.airCutoffHz - bh * 3800.0f - aw * 5200.0f, airCutoffFloorHz, 20000.0f);
    f.airCoefficient = onePoleCoefficient (airCut, sampleRate);
    between (placement_stage::airFilter);
    f.surfaceACoefficient = onePoleCoefficient (c.surfaceCutoffHz, sampleRate);
    f.surfaceBCoefficient = onePoleCoefficient (c.surfaceCutoffHz * surfaceSecondCutoffShare, sampleRate);
    between (placement_stage::surfaceFilters);
    f.surfaceAmount = clampLowFirst (bh * 0.12f + c.surfaceAmount + aw * 0.16f, 0.0f, 1.0f);

    const V shadeCut = clampLowFirst (10800.0f - c.rearShade * 5200.0f, rearShadeCutoffFloorHz, 12000.0f);
    f.rearShadeCoefficient = onePoleCoefficient (shadeCut, sampleRate);

    f.diffusionAmount = clampLowFirst (
        clampLowFirst ((layout.distanceShape * 0.32f + 0.18f) * layout.spread + bh * 0.12f + aw * 0.13f, 0.0f, 0.72f),
        0.0f, 1.0f);
}

template <typename V>
PlacementValues<V> placementValues (V x, V y, V sourceDegrees, V listenerDegrees, V blur, double sampleRate) noexcept
{
    PlacementValues<V> f;
    placementValuesInto (f, x, y, sourceDegrees, listenerDegrees, blur, sampleRate, [] (int) {});
    return f;
}

// One sample's values out of a pass of four or eight: of all that the placement decides, or of the
// geometry alone. Plain copies, so any code may take them, whatever it is built for.
template <template <typename> class Values, typename V>
inline Values<float> laneOf (const Values<V>& pass, int lane) noexcept
{
    // Both are nothing but floats, member for member in the same order.
    constexpr auto count = sizeof (Values<float>) / sizeof (float);
    constexpr auto w = static_cast<size_t> (lanes::width<V>);
    static_assert (sizeof (Values<V>) == w * sizeof (Values<float>));
    static_assert (std::is_trivially_copyable_v<Values<V>> && std::is_trivially_copyable_v<Values<float>>);

    const auto* lanes = reinterpret_cast<const char*> (&pass) + static_cast<size_t> (lane) * sizeof (float);
    float values[count];
    for (size_t k = 0; k < count; ++k)
        std::memcpy (values + k, lanes + k * w * sizeof (float), sizeof (float));
    Values<float> one;
    std::memcpy (&one, values, sizeof values);
    return one;
}

#if TESSARAVINE_LANES_WIDE
// The first four samples' values and the last four's, out of eight. Built into code for AVX2 or
// wider only.
template <template <typename> class Values>
inline TESSARAVINE_WIDE_LANES_TARGET void halvesOf (const Values<lanes::Float8>& eight, Values<lanes::Float4>& first,
                                                    Values<lanes::Float4>& second) noexcept
{
    constexpr auto count = sizeof (Values<float>) / sizeof (float);
    static_assert (sizeof (Values<lanes::Float8>) == 8 * sizeof (Values<float>));
    static_assert (std::is_trivially_copyable_v<Values<lanes::Float8>>);

    const auto* from = reinterpret_cast<const char*> (&eight);
    auto* toFirst = reinterpret_cast<char*> (&first);
    auto* toSecond = reinterpret_cast<char*> (&second);
    constexpr auto half = 4 * sizeof (float);
    for (size_t k = 0; k < count; ++k)
    {
        std::memcpy (toFirst + k * half, from + 2 * k * half, half);
        std::memcpy (toSecond + k * half, from + (2 * k + 1) * half, half);
    }
}
#endif

// One sample's values in every lane of a pass. Plain copies, as laneOf.
template <typename V, template <typename> class Values>
inline Values<V> broadcastOf (const Values<float>& one) noexcept
{
    constexpr auto count = sizeof (Values<float>) / sizeof (float);
    constexpr auto w = static_cast<size_t> (lanes::width<V>);
    static_assert (sizeof (Values<V>) == w * sizeof (Values<float>));
    float values[count];
    std::memcpy (values, &one, sizeof values);
    float lanesOfEach[count * w];
    for (size_t k = 0; k < count; ++k)
        for (size_t lane = 0; lane < w; ++lane)
            lanesOfEach[k * w + lane] = values[k];
    Values<V> pass;
    std::memcpy (&pass, lanesOfEach, sizeof lanesOfEach);
    return pass;
}
} // namespace tessaravine
