#pragma once

// Everything after the placement: the source delay line read by three taps, each ear's air,
// surface, rear-shade and proximity filters and its diffuser, the trim, the limiter and the mix.
//
// Written once over the lane type: V = float renders one sample, V = lanes::Float4 four
// consecutive samples, and a sample sees the same arithmetic either way, operation for
// operation. The stages that do not feed back (delay reads, tap sums, diffusers, the limiter's
// division, the mix) take a pass's samples at once; the filters that do feed back, the trim and
// the limiter's gain step sample by sample, the filters of both ears together.
//
// It allocates only in prepare(); render() is real-time safe.

#include "DelayLine.h"
#include "PlacementValues.h"

#include <juce_dsp/juce_dsp.h>

namespace tessaravine
{

// The block's mix and output gains, computed once per block.
struct BlockGains
{
    float dry = 1, wet = 0, output = 1;
};

// Where a block's audio comes from and goes to. The outputs may be the inputs' buffers, and the
// right input may be the left one (a mono input).
struct ChainBuffers
{
    const float* inLeft;
    const float* inRight;
    float* outLeft;
    float* outRight;
    // Where these buffers start on the stream, on the grid of the chain's periodic work (the
    // shelf's refresh), so that work falls on the same samples however a host cuts its blocks.
    int streamPhase = 0;
};

class RenderChain
{
public:
    static constexpr double sourceDelaySeconds = 0.12999999523162842; // 0.13f
    static_assert (sourceDelaySeconds > longestTapDelaySeconds, "the source line must hold the longest tap's delay");
    static constexpr double diffuserBufferSeconds = 0.017999999225139618; // 0.018f
    // The period of the chain's periodic work on the stream (the shelf's refresh).
    static constexpr int periodicWorkInterval = 32;

    // What one sample's placement sets in the filters that feed back, the same for both ears.
    struct FilterSettings
    {
        lanes::Float4 air, surfaceA, surfaceB, shade, surfaceAmount, surfaceDry, unshaded;
    };
    static FilterSettings filterSettingsOf (const PlacementValues<float>& values) noexcept;
    // Each sample's of a pass, kept lane by lane: the filters take each sample's from here as they
    // reach it, with no set of copies made for every sample first.
    template <typename V>
    struct PassFilterSettings
    {
        static constexpr auto w = static_cast<size_t> (lanes::width<V>);
        alignas (32) float air[w], surfaceA[w], surfaceB[w], shade[w], surfaceAmount[w], surfaceDry[w], unshaded[w];

        FilterSettings operator[] (int k) const noexcept
        {
            using lanes::broadcast;
            return { broadcast (air[k]),           broadcast (surfaceA[k]),   broadcast (surfaceB[k]), broadcast (shade[k]),
                     broadcast (surfaceAmount[k]), broadcast (surfaceDry[k]), broadcast (unshaded[k]) };
        }
    };
    template <typename V>
    static PassFilterSettings<V> filterSettingsOf (const PlacementValues<V>& values) noexcept;

    void prepare (double sampleRate);

    // Silences everything the chain remembers of the audio: delay lines, filters, diffusers and
    // the limiter. The trim and the shelf's coefficients stay.
    void clearAudioHistory() noexcept;

    // Whether every value the chain carries from one sample to the next, but the delay lines'
    // audio, is a finite number; and a chain that starts again from silence, its trim and shelf
    // where prepare() leaves them, for one whose state is not. Real-time safe.
    bool carriesOnlyFiniteState() const noexcept;
    void startAgain() noexcept;
    // The trim from this value on, with no glide to it: where the placement a render starts at
    // puts it. Real-time safe.
    void startTrimAt (float trim) noexcept { trimSmoother.value = trim; }

    bool isPrepared() const noexcept { return prepared; }

    // How long the chain rings after its input stops until it is 90 dB down, at a sample rate.
    static double ringDownSeconds (double sampleRate) noexcept;

    // Whether a pass of four or eight samples with these values can go at once: every read reaches
    // back past the pass.
    template <typename V>
    bool fitsPass (const PlacementValues<V>& values) const noexcept
    {
        constexpr int w = lanes::width<V>;
        if (! (w == 4 ? diffusersFitFour : diffusersFitEight))
            return false;
        for (const auto& tap : values.taps)
            if (! sourceDelay.fitsPass<w> (tap.delayLeft) || ! sourceDelay.fitsPass<w> (tap.delayRight))
                return false;
        return true;
    }
    bool fitsFour (const PlacementValues<lanes::Float4>& values) const noexcept { return fitsPass (values); }

    // Whether a step of the trim towards this target leaves it where it is, and whether the shelf
    // already has this gain: then the chain changes nothing but its audio.
    bool trimRestsOn (float target) const noexcept;
    bool shelfHas (float shelfDb) const noexcept { return sameBits (appliedShelfDb, shelfDb); }

    // Renders sample j of the block, or the pass of four or eight from j, with the values the
    // placement decided for them and each sample's filter settings (settingsPerSample[k] for the
    // k-th). A pass needs fitsPass. Returns whether the trim stayed where it was on the last of them.
    template <typename V, typename SettingsPerSample>
    forcedinline bool render (const PlacementValues<V>& values, const SettingsPerSample& settingsPerSample,
                              const BlockGains& gains, const ChainBuffers& io, int j) noexcept;

    // Read-only views for tests.
    float getLimiterGain (int ear) const noexcept { return limiters[ear].gain; }
    float getProximityShelfDb() const noexcept { return appliedShelfDb; }

private:
    // The proximity shelf, whose gain the placement sets; it takes new coefficients every this
    // many samples of the stream.
    static constexpr float proximityShelfHz = 160.0f;
    static constexpr float proximityShelfQ = 0.707f;
    static constexpr int shelfRefreshInterval = periodicWorkInterval;

    // The surface stage mixes two one-poles in series.
    static constexpr float surfaceShareA = 0.58f, surfaceShareB = 0.42f;

    // The limiter acts on the very sample it measures: its gain moves towards what keeps the
    // sample at the ceiling, fast when it must fall and slowly when it may rise.
    static constexpr float limiterCeiling = 0.98f;
    static constexpr float limiterFloor = 1e-6f; // keeps the division finite on silence
    static constexpr float limiterAttack = 0.18f, limiterRelease = 0.0025f;

    struct Limiter
    {
        float gain = 1.0f;

        float step (float target) noexcept
        {
            // Lands on the target once a step no longer moves it, as the smoothers do: the gain a
            // steady signal settles on does not depend on what came before.
            const float next = (target - gain) * (gain > target ? limiterAttack : limiterRelease) + gain;
            gain = sameBits (next, gain) ? target : next;
            return gain;
        }
    };

    // One allpass section of an ear's diffuser.
    struct Allpass
    {
        DelayLine line;
        float delay = 1.0f; // in samples, clamped to the line
        float feedback = 0.45f;

        template <typename V>
        V step (V x) noexcept
        {
            const auto at = line.positions<V>();
            const V delayed = line.read (at, lanes::splat<V> (delay));
            const V v = feedback * delayed + x;
            const V y = delayed - feedback * v;
            line.write (at, v);
            return y;
        }
    };

    struct ShelfCoefficients
    {
        lanes::Float4 b0, b1, b2, a1, a2;
    };

    // The filters that feed back, for both ears at once: the left ear in lane 0, the right in
    // lane 1. Air, the two surface one-poles and their mix, rear shading, then the proximity
    // shelf in transposed direct form II, stepped as juce::dsp::IIR::Filter steps one.
    struct EarFilters
    {
        lanes::Float4 air, surfaceA, surfaceB, shade, shelf0, shelf1;

        lanes::Float4 step (lanes::Float4 x, const FilterSettings& k, const ShelfCoefficients& c) noexcept
        {
            using lanes::broadcast;
            air = (x - air) * k.air + air;
            surfaceA = (air - surfaceA) * k.surfaceA + surfaceA;
            surfaceB = (surfaceA - surfaceB) * k.surfaceB + surfaceB;
            const auto s = (surfaceA * broadcast (surfaceShareA) + surfaceB * broadcast (surfaceShareB)) * k.surfaceAmount
                         + k.surfaceDry * air;
            shade = (s - shade) * k.shade + shade;
            const auto in = shade + (s - shade) * k.unshaded;
            const auto y = (c.b0 * in) + shelf0;
            shelf0 = (c.b1 * in) - (c.a1 * y) + shelf1;
            shelf1 = (c.b2 * in) - (c.a2 * y);
            return y;
        }
    };

    // Rewrites the shelf's coefficients for a gain (the same gain gives the same coefficients).
    const ShelfCoefficients& setShelfGain (float shelfDb) noexcept;

    double sampleRate = 44100.0;
    DelayLine sourceDelay;
    EarFilters filters {};
    Allpass diffusers[2][2]; // per ear, two sections in series
    bool diffusersFitFour = false, diffusersFitEight = false;
    // One coefficient set for both ears, so they switch at the same sample, ready for the lanes.
    ShelfCoefficients shelfLanes {};
    bool prepared = false;
    float appliedShelfDb = 0.0f;
    ParameterSmoother trimSmoother;
    Limiter limiters[2];
};

template <typename V>
RenderChain::PassFilterSettings<V> RenderChain::filterSettingsOf (const PlacementValues<V>& f) noexcept
{
    PassFilterSettings<V> pass;
    lanes::store (pass.air, f.airCoefficient);
    lanes::store (pass.surfaceA, f.surfaceACoefficient);
    lanes::store (pass.surfaceB, f.surfaceBCoefficient);
    lanes::store (pass.shade, f.rearShadeCoefficient);
    lanes::store (pass.surfaceAmount, f.surfaceAmount);
    lanes::store (pass.surfaceDry, 1.0f - f.surfaceAmount);
    lanes::store (pass.unshaded, 1.0f - f.cues.rearShade);
    return pass;
}

template <typename V, typename SettingsPerSample>
bool RenderChain::render (const PlacementValues<V>& f, const SettingsPerSample& settingsPerSample, const BlockGains& gains,
                          const ChainBuffers& io, int j) noexcept
{
    using namespace lanes;
    constexpr int samples = width<V>;
    constexpr auto count = static_cast<size_t> (samples);

    // The dry input is read before any output is written: the buffers may be shared.
    // A sample that is not a number would stay in every state from then on: it enters as silence,
    // for the render and the dry path alike. Two huge finite inputs can still sum to infinity.
    const V dry[2] = { finiteOrZero (loadAs<V> (io.inLeft + j)), finiteOrZero (loadAs<V> (io.inRight + j)) };
    const V mono = finiteOrZero ((dry[1] + dry[0]) * 0.5f);

    const auto at = sourceDelay.positions<V>();
    sourceDelay.write (at, mono);

    // The direct sound and the two side images, each ear reading at its own delay.
    V sums[2] = { splat<V> (0.0f), splat<V> (0.0f) };
    for (int i = 0; i < 3; ++i)
    {
        const auto& tap = f.taps[i];
        sums[0] = sums[0] + sourceDelay.read (at, tap.delayLeft) * f.cues.level * tap.gainLeft * tap.rearLoss * f.tapGains[i];
        sums[1] = sums[1] + sourceDelay.read (at, tap.delayRight) * f.cues.level * tap.gainRight * tap.rearLoss * f.tapGains[i];
    }

    // The filters that feed back and the trim, sample by sample.
    float sum[2][count], shelved[2][count], shelfDb[count], trimTarget[count], trimmedOutput[count];
    store (sum[0], sums[0]);
    store (sum[1], sums[1]);
    store (shelfDb, f.cues.proximityShelfDb);
    store (trimTarget, f.cues.levelTrim);
    // Worked on in locals, which no store to the buffers can alias, and written back after.
    auto ears = filters;
    auto trim = trimSmoother;
    auto shelfNow = shelfLanes;
    // The shelf follows its gain on every 32nd sample of a block, at most one sample of a pass.
    const int shelfFollowsAt = (shelfRefreshInterval - (io.streamPhase + j) % shelfRefreshInterval) % shelfRefreshInterval;
    // The trim steps without its landing check here, which would lengthen the chain every sample
    // waits on; a step that stalled is rare, and then the pass's trim is stepped again properly.
    const auto trimAtStart = trim;
    bool trimHeld = true, trimStalled = false;
    for (int k = 0; k < samples; ++k)
    {
        if (k == shelfFollowsAt && ! shelfHas (shelfDb[k]))
            shelfNow = setShelfGain (shelfDb[k]);
        float both[4];
        store (both, ears.step (setLanes (sum[0][k], sum[1][k], 0.0f, 0.0f), settingsPerSample[k], shelfNow));
        shelved[0][k] = both[0];
        shelved[1][k] = both[1];

        const float before = trim.value;
        trimmedOutput[k] = gains.output * trim.stepWithoutLanding (trimTarget[k]);
        trimHeld = sameBits (before, trim.value);
        trimStalled = trimStalled || (trimHeld && before != trimTarget[k]);
    }
    if (trimStalled)
    {
        trim = trimAtStart;
        for (int k = 0; k < samples; ++k)
        {
            const float before = trim.value;
            trimmedOutput[k] = gains.output * trim.step (trimTarget[k]);
            trimHeld = sameBits (before, trim.value);
        }
    }
    filters = ears;
    trimSmoother = trim;

    // Diffusion, trim and output gain, the limiter, and the mix with the dry input.
    float* const out[2] = { io.outLeft, io.outRight };
    for (int c = 0; c < 2; ++c)
    {
        const V p = loadAs<V> (shelved[c]);
        const V u = diffusers[c][1].step (diffusers[c][0].step (p));
        const V y = ((1.0f - f.diffusionAmount) * p + f.diffusionAmount * u) * loadAs<V> (trimmedOutput);

        float target[count], limiterGain[count];
        store (target, minOf (limiterCeiling / (absOf (y) + limiterFloor), splat<V> (1.0f)));
        auto limiter = limiters[c];
        for (int k = 0; k < samples; ++k)
            limiterGain[k] = limiter.step (target[k]);
        limiters[c] = limiter;

        store (out[c] + j, gains.wet * (loadAs<V> (limiterGain) * y) + dryShare (dry[c], gains.dry));
    }
    return trimHeld;
}
} // namespace tessaravine
