// The render chain while the placement moves, four samples at a time. The smoothers step sample
// by sample as always; the placement of the four samples is computed at once in lanes, and so is
// every part of the chain that does not feed back on itself: the delay reads and tap sums, the
// diffusers, the limiter's division and the mix. The filters that feed back run sample by sample,
// both ears at once. Every sample sees exactly the arithmetic of renderSample, operation for
// operation: the oracle test holds the two to the bit.
#include "BinauralRenderer.h"

#include "ChainLanes.h"
#include "Lanes.h"

namespace
{
constexpr int runLength = 4;

using lanes::Float4;
using chain_lanes::lanesOf;
using chain_lanes::pairOf;
using chain_lanes::readLanes;
using chain_lanes::unpackPair;

// One diffuser allpass, four samples: its fixed delay reaches back past the run.
struct AllpassRun
{
    AllpassSection& section;

    bool fits() const noexcept
    {
        const auto n = static_cast<int> (section.buffer.size());
        const float d = n >= 4 ? clampReadDelay (section.delaySamples, n) : 0.0f;
        return n >= 8 && d >= static_cast<float> (runLength + 1) && d <= static_cast<float> (n - runLength - 2);
    }

    Float4 step (Float4 x) noexcept
    {
        using namespace lanes;
        const auto n = static_cast<int> (section.buffer.size());
        float* buffer = section.buffer.data();
        const auto positions = wrapAt (ramp (section.writeIndex), n);
        const auto delayed = readLanes (buffer, n, positions, broadcast (clampReadDelay (section.delaySamples, n)));
        const auto g = broadcast (section.feedback);
        const auto v = g * delayed + x;
        const auto y = delayed - g * v;
        section.writeIndex = chain_lanes::writeLanes (buffer, n, positions, v);
        return y;
    }
};

} // namespace

void BinauralRenderer::stepSmoothers (SmoothedRun& run, int i) noexcept
{
    run.x[i] = xSmoother.step (loadTarget (targets.sourceX));
    run.y[i] = ySmoother.step (loadTarget (targets.sourceY));
    AngleSmoother::stepBoth (sourceDirectionSmoother, loadTarget (targets.sourceDirection), listenerDirectionSmoother,
                             loadTarget (targets.listenerDirection));
    run.sourceDegrees[i] = sourceDirectionSmoother.value;
    run.listenerDegrees[i] = listenerDirectionSmoother.value;
    run.blur[i] = blurSmoother.step (loadTarget (targets.blur));
}

int BinauralRenderer::renderMovingRuns (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                        int start, int numSamples, const BlockGains& gains) noexcept
{
#if TESSARAVINE_MODEL_MATH_AVX
    if (model_math::avx::enabled)
        return renderRunsOfFourAvx2 (inLeft, inRight, outLeft, outRight, start, numSamples, gains);
#endif
    return renderRunsOfFour (inLeft, inRight, outLeft, outRight, start, numSamples, gains);
}

#if TESSARAVINE_MODEL_MATH_AVX
// The same runs with everything they call inlined and built for AVX2: the model's double
// arithmetic four lanes wide, three-operand float arithmetic, and no calls (with their spills)
// between the stages. The arithmetic is the same, operation for operation.
TESSARAVINE_AVX2_ENTRY int BinauralRenderer::renderRunsOfFourAvx2 (const float* inLeft, const float* inRight,
                                                                   float* outLeft, float* outRight, int start,
                                                                   int numSamples, const BlockGains& gains) noexcept
{
    return renderRunsOfFour (inLeft, inRight, outLeft, outRight, start, numSamples, gains);
}
#endif

int BinauralRenderer::renderRunsOfFour (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                        int start, int numSamples, const BlockGains& gains) noexcept
{
    static_assert (runLength == movingRunLength);
    const int runs = (numSamples - start) / runLength;
    SmoothedRun current {}, next {};
    for (int i = 0; i < runLength; ++i)
        stepSmoothers (current, i);

    for (int r = 0; r < runs; ++r)
    {
        const int j = start + r * runLength;
        const bool hasNext = r + 1 < runs;

        // An angle smoother's step waits on the one before it all the way through a sine and a
        // cosine. The next run's steps are therefore taken here, one beside each stage of this
        // run's placement, which does not wait on them; the processor overlaps the two.
        const auto stepNext = [&] (int sample) {
            if (hasNext)
                stepSmoothers (next, sample);
        };

        bool allAsFrame = true;
        for (int i = 0; i < runLength; ++i)
            allAsFrame = allAsFrame
                      && frame.hasInputs (current.x[i], current.y[i], current.sourceDegrees[i], current.listenerDegrees[i],
                                          current.blur[i]);

        bool trimHeld = true;
        if (allAsFrame)
        {
            // Nothing moved since the frame was computed: it serves all four samples.
            for (int i = 0; i < runLength; ++i)
                stepNext (i);
            completeFrame();
            for (int i = 0; i < runLength; ++i)
                trimHeld = renderChainSample (inLeft, inRight, outLeft, outRight, j + i, frame, gains);
            lastSampleWasSettled = trimHeld;
        }
        else
        {
            using lanes::load;
            // Sample 0 before the placement, then one after each of its three stages.
            static_assert (runLength == 4);
            stepNext (0);
            const auto& four = lastRun;
            placementValuesInto (lastRun, load (current.x), load (current.y), load (current.sourceDegrees),
                                 load (current.listenerDegrees), load (current.blur), sampleRate,
                                 [&] (int stage) { stepNext (stage + 1); });

            // The frame is the run's last sample.
            constexpr int last = runLength - 1;
            frame.setInputs (current.x[last], current.y[last], current.sourceDegrees[last], current.listenerDegrees[last],
                             current.blur[last]);
            frameInLastRun = true;

            // The editor reads the snapshot now and then: the run's last sample is the one it can see.
            publishSnapshot (laneOf (four.geometry, last));

            if (! renderChainRun (inLeft, inRight, outLeft, outRight, j, four, gains, trimHeld))
                for (int i = 0; i < runLength; ++i)
                    trimHeld = renderChainSample (inLeft, inRight, outLeft, outRight, j + i, laneOf (four, i), gains);

            const bool lastReused = sameBits (current.x[last], current.x[last - 1]) && sameBits (current.y[last], current.y[last - 1])
                                 && sameBits (current.sourceDegrees[last], current.sourceDegrees[last - 1])
                                 && sameBits (current.listenerDegrees[last], current.listenerDegrees[last - 1])
                                 && sameBits (current.blur[last], current.blur[last - 1]);
            lastSampleWasSettled = lastReused && trimHeld;
        }
        current = next;
    }
    return start + runs * runLength;
}

bool BinauralRenderer::renderChainRun (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                       int start, const PlacementValues<Float4>& f, const BlockGains& gains,
                                       bool& trimHeld) noexcept
{
    using namespace lanes;

    const int n = static_cast<int> (sourceDelay.buffer.size());
    if (n < 8 || proximityCoefficients == nullptr)
        return false;
    const float furthest = static_cast<float> (n - runLength - 2);
    for (const auto& tap : f.taps)
        if (! lanes::allWithin (tap.delayLeft, 1.0f, furthest) || ! lanes::allWithin (tap.delayRight, 1.0f, furthest))
            return false;
    AllpassRun allpasses[2][2] = { { { ears[0].allpasses[0] }, { ears[0].allpasses[1] } },
                                   { { ears[1].allpasses[0] }, { ears[1].allpasses[1] } } };
    for (const auto& ear : allpasses)
        for (const auto& section : ear)
            if (! section.fits())
                return false;

    // The dry input is read before any output is written: the buffers may be shared.
    const auto dryL = load (inLeft + start), dryR = load (inRight + start);
    const auto mono = finiteOrZero ((finiteOrZero (dryR) + finiteOrZero (dryL)) * 0.5f);

    float* const delayBuffer = sourceDelay.buffer.data();
    const auto positions = wrapAt (ramp (sourceDelay.writeIndex), n);
    sourceDelay.writeIndex = chain_lanes::writeLanes (delayBuffer, n, positions, mono);

    auto sumL = broadcast (0.0f), sumR = broadcast (0.0f);
    for (int i = 0; i < 3; ++i)
    {
        const auto& tap = f.taps[i];
        const auto xL = readLanes (delayBuffer, n, positions, tap.delayLeft);
        const auto xR = readLanes (delayBuffer, n, positions, tap.delayRight);
        sumL = sumL + xL * f.cues.level * tap.gainLeft * tap.rearLoss * f.tapGains[i];
        sumR = sumR + f.cues.level * xR * tap.gainRight * tap.rearLoss * f.tapGains[i];
    }

    // The filters that feed back: sample by sample, both ears in one pass.
    const auto sumsL = lanesOf (sumL), sumsR = lanesOf (sumR);
    const auto air = lanesOf (f.airCoefficient), surfaceA = lanesOf (f.surfaceACoefficient),
               surfaceB = lanesOf (f.surfaceBCoefficient), shade = lanesOf (f.rearShadeCoefficient),
               surfaceAmount = lanesOf (f.surfaceAmount), surfaceDry = lanesOf (1.0f - f.surfaceAmount),
               unshaded = lanesOf (1.0f - f.cues.rearShade), shelfDb = lanesOf (f.cues.proximityShelfDb);

    chain_lanes::EarPairFilters pair { pairOf (ears[0].airFilter.state, ears[1].airFilter.state),
                                       pairOf (ears[0].surfaceFilterA.state, ears[1].surfaceFilterA.state),
                                       pairOf (ears[0].surfaceFilterB.state, ears[1].surfaceFilterB.state),
                                       pairOf (rearShadeFilters[0].state, rearShadeFilters[1].state),
                                       pairOf (proximityShelves[0].s0, proximityShelves[1].s0),
                                       pairOf (proximityShelves[0].s1, proximityShelves[1].s1) };

    float shelvedL[runLength], shelvedR[runLength];
    for (int k = 0; k < runLength; ++k)
    {
        const auto s = static_cast<size_t> (k);
        if ((start + k) % proximityRefreshInterval == 0)
            refreshProximityShelf (shelfDb[s]);
        const float* c = proximityCoefficients->getRawCoefficients();
        const chain_lanes::EarPairFilters::Settings settings {
            broadcast (air[s]),      broadcast (surfaceA[s]),   broadcast (surfaceB[s]), broadcast (shade[s]),
            broadcast (surfaceAmount[s]), broadcast (surfaceDry[s]), broadcast (unshaded[s]), broadcast (c[0]),
            broadcast (c[1]),        broadcast (c[2]),          broadcast (c[3]),        broadcast (c[4])
        };
        unpackPair (pair.step (pairOf (sumsL[s], sumsR[s]), settings), shelvedL[k], shelvedR[k]);
    }

    unpackPair (pair.air, ears[0].airFilter.state, ears[1].airFilter.state);
    unpackPair (pair.surfaceA, ears[0].surfaceFilterA.state, ears[1].surfaceFilterA.state);
    unpackPair (pair.surfaceB, ears[0].surfaceFilterB.state, ears[1].surfaceFilterB.state);
    unpackPair (pair.shade, rearShadeFilters[0].state, rearShadeFilters[1].state);
    unpackPair (pair.shelf0, proximityShelves[0].s0, proximityShelves[1].s0);
    unpackPair (pair.shelf1, proximityShelves[0].s1, proximityShelves[1].s1);
    // The coefficients the straightforward path leaves set after the run's last sample.
    constexpr size_t last = runLength - 1;
    for (int c = 0; c < 2; ++c)
    {
        ears[c].airFilter.coefficient = air[last];
        ears[c].surfaceFilterA.coefficient = surfaceA[last];
        ears[c].surfaceFilterB.coefficient = surfaceB[last];
        rearShadeFilters[c].coefficient = shade[last];
    }

    // Trim and output gain, sample by sample.
    const auto trimTargets = lanesOf (f.cues.levelTrim);
    float trimmed[runLength];
    for (int k = 0; k < runLength; ++k)
    {
        const float before = trimSmoother.value;
        trimmed[k] = gains.output * trimSmoother.step (trimTargets[static_cast<size_t> (k)]);
        trimHeld = sameBits (before, trimSmoother.value);
    }

    // Diffusion, the limiter's target and its gain, then the mix.
    const auto diffused = f.diffusionAmount, undiffused = 1.0f - f.diffusionAmount;
    const Float4 shelved[2] = { load (shelvedL), load (shelvedR) };
    Float4 yOut[2], limiterGain[2];
    for (int c = 0; c < 2; ++c)
    {
        const auto u = allpasses[c][1].step (allpasses[c][0].step (shelved[c]));
        yOut[c] = (undiffused * shelved[c] + diffused * u) * load (trimmed);
        const auto limiterTargets = lanesOf (minOf (0.98f / (absOf (yOut[c]) + 1e-6f), broadcast (1.0f)));
        float gainsOfRun[runLength];
        float& g = limiterGains[c];
        for (int k = 0; k < runLength; ++k)
        {
            const float target = limiterTargets[static_cast<size_t> (k)];
            const float rate = g > target ? 0.18f : 0.0025f;
            g = (target - g) * rate + g;
            gainsOfRun[k] = g;
        }
        limiterGain[c] = load (gainsOfRun);
    }

    const auto wet = broadcast (gains.wet);
    store (outLeft + start, wet * (limiterGain[0] * yOut[0]) + dryShare (dryL, gains.dry));
    store (outRight + start, (yOut[1] * limiterGain[1]) * wet + dryShare (dryR, gains.dry));
    return true;
}
