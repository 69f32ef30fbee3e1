// The render chain while nothing about the placement moves. Nothing the placement decides can
// change, so it is read once; the chain's state is copied into locals and written back at the end.
// Work that does not feed back (delay reads and their interpolation, tap sums, diffusers, the
// limiter's division, the mix) runs four samples at a time, and the filters that do feed back run
// both ears at once. Every sample still sees exactly the arithmetic of the straightforward path
// in renderSample, operation for operation: the oracle test holds the two to the bit.
#include "BinauralRenderer.h"

#include "ChainLanes.h"
#include "Lanes.h"

namespace
{
using chain_lanes::EarPairFilters;
using chain_lanes::pairOf;
using chain_lanes::unpackPair;

// Runs of this many samples; the targets are read once per run.
constexpr int runLength = 8;

// A smoother rests on a target when a step towards it leaves it exactly where it is; it then
// stays there for as long as the target does.
template <typename Smoother>
bool restsOn (Smoother smoother, float target) noexcept
{
    const float before = smoother.value;
    return sameBits (smoother.step (target), before);
}

float stepOnePole (float& state, float coefficient, float x) noexcept
{
    state = (x - state) * coefficient + state;
    return state;
}

// The write positions of a run, wrapped as advanceWriteIndex wraps them.
forcedinline void runPositions (int writeIndex, int n, int (&positions)[runLength]) noexcept
{
    for (int h = 0; h < runLength; h += 4)
        lanes::storeInts (positions + h, lanes::wrapAt (lanes::ramp (writeIndex + h), n));
}

// readClamped at every position of a run. Valid when no read of the run touches a slot the run
// writes later, which holds for 1 <= d <= n - runLength - 2.
forcedinline void readRun (const float* buffer, int n, const int (&positions)[runLength], float d, float (&out)[runLength]) noexcept
{
    for (int h = 0; h < runLength; h += 4)
        lanes::store (out + h, chain_lanes::readLanes (buffer, n, lanes::loadInts (positions + h), lanes::broadcast (d)));
}

bool readsWholeRuns (float d, int n) noexcept
{
    return d >= 1.0f && d <= static_cast<float> (n - runLength - 2);
}

// sum = sum + x * level * gain * rearLoss * tapGain, left to right, for a whole run.
forcedinline void accumulateRun (float (&sum)[runLength], const float (&x)[runLength], float level, float gain, float rearLoss,
                    float tapGain) noexcept
{
    using namespace lanes;
    const auto l = broadcast (level), g = broadcast (gain), r = broadcast (rearLoss), t = broadcast (tapGain);
    for (int h = 0; h < runLength; h += 4)
        store (sum + h, load (sum + h) + load (x + h) * l * g * r * t);
}

// One diffuser allpass with its buffer and clamped delay at hand.
struct SettledAllpass
{
    AllpassSection& section;
    float* buffer;
    int n;
    float d;

    explicit SettledAllpass (AllpassSection& s) noexcept
        : section (s), buffer (s.buffer.data()), n (static_cast<int> (s.buffer.size())), d (clampReadDelay (s.delaySamples, n))
    {
    }

    // A run at once needs every read to come from before the run: d > runLength.
    bool stepsWholeRuns() const noexcept
    {
        return d >= static_cast<float> (runLength + 1) && d <= static_cast<float> (n - runLength - 2);
    }

    void stepRun (const float (&x)[runLength], float (&y)[runLength]) noexcept
    {
        using namespace lanes;
        int positions[runLength];
        runPositions (section.writeIndex, n, positions);
        float delayed[runLength], v[runLength];
        readRun (buffer, n, positions, d, delayed);
        const auto g = broadcast (section.feedback);
        for (int h = 0; h < runLength; h += 4)
        {
            const auto dh = load (delayed + h);
            const auto vh = g * dh + load (x + h);
            store (v + h, vh);
            store (y + h, dh - g * vh);
        }
        section.writeIndex = chain_lanes::writeAt (buffer, n, positions, v, runLength);
    }

    float step (float x) noexcept
    {
        const float delayed = readClamped (buffer, n, section.writeIndex, d);
        const float v = section.feedback * delayed + x;
        const float y = delayed - section.feedback * v;
        buffer[section.writeIndex] = v;
        if (++section.writeIndex >= n)
            section.writeIndex = 0;
        return y;
    }
};

} // namespace

class BinauralRenderer::SettledChain
{
public:
    SettledChain (BinauralRenderer& r, const BlockGains& blockGains) noexcept
        : renderer (r), gains (blockGains), n (static_cast<int> (r.sourceDelay.buffer.size())),
          delayBuffer (r.sourceDelay.buffer.data()), w (r.sourceDelay.writeIndex),
          allpasses { { SettledAllpass (r.ears[0].allpasses[0]), SettledAllpass (r.ears[0].allpasses[1]) },
                      { SettledAllpass (r.ears[1].allpasses[0]), SettledAllpass (r.ears[1].allpasses[1]) } }
    {
        const auto& f = r.frame;
        for (int i = 0; i < 3; ++i)
        {
            delayL[i] = clampReadDelay (f.taps[i].delayLeft, n);
            delayR[i] = clampReadDelay (f.taps[i].delayRight, n);
            gainL[i] = f.taps[i].gainLeft;
            gainR[i] = f.taps[i].gainRight;
            rearLoss[i] = f.taps[i].rearLoss;
            tapGain[i] = f.tapGains[i];
        }
        level = f.cues.level;
        air = f.airCoefficient;
        surfaceA = f.surfaceACoefficient;
        surfaceB = f.surfaceBCoefficient;
        shade = f.rearShadeCoefficient;
        surfaceAmount = f.surfaceAmount;
        diffusionAmount = f.diffusionAmount;
        unshaded = 1.0f - f.cues.rearShade;
        trimmedOutput = gains.output * r.trimSmoother.value;
        std::memcpy (shelf, r.proximityCoefficients->getRawCoefficients(), sizeof (shelf));

        using lanes::broadcast;
        pairSettings = { broadcast (air),       broadcast (surfaceA),      broadcast (surfaceB),
                         broadcast (shade),     broadcast (surfaceAmount), broadcast (1.0f - surfaceAmount),
                         broadcast (unshaded),  broadcast (shelf[0]),      broadcast (shelf[1]),
                         broadcast (shelf[2]),  broadcast (shelf[3]),      broadcast (shelf[4]) };

        for (int c = 0; c < 2; ++c)
        {
            airState[c] = r.ears[c].airFilter.state;
            surfaceAState[c] = r.ears[c].surfaceFilterA.state;
            surfaceBState[c] = r.ears[c].surfaceFilterB.state;
            shadeState[c] = r.rearShadeFilters[c].state;
            shelfState[c] = r.proximityShelves[c];
            limiter[c] = r.limiterGains[c];
        }

        for (int i = 0; i < 3; ++i)
            wholeRuns = wholeRuns && readsWholeRuns (delayL[i], n) && readsWholeRuns (delayR[i], n);
        for (auto& ear : allpasses)
            for (auto& section : ear)
                wholeRuns = wholeRuns && section.stepsWholeRuns();
    }

    ~SettledChain()
    {
        auto& r = renderer;
        r.sourceDelay.writeIndex = w;
        for (int c = 0; c < 2; ++c)
        {
            r.ears[c].airFilter.state = airState[c];
            r.ears[c].surfaceFilterA.state = surfaceAState[c];
            r.ears[c].surfaceFilterB.state = surfaceBState[c];
            r.rearShadeFilters[c].state = shadeState[c];
            r.proximityShelves[c] = shelfState[c];
            r.limiterGains[c] = limiter[c];
            // The coefficients the straightforward path would have set on every sample.
            r.ears[c].airFilter.coefficient = air;
            r.ears[c].surfaceFilterA.coefficient = surfaceA;
            r.ears[c].surfaceFilterB.coefficient = surfaceB;
            r.rearShadeFilters[c].coefficient = shade;
        }
    }

    bool canRenderRunAt (int j, int numSamples) const noexcept { return wholeRuns && numSamples - j >= runLength; }

    void renderRun (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int j) noexcept
    {
        using namespace lanes;

        // The dry input is read before any output is written: the buffers may be shared.
        float dry[2][runLength], mono[runLength];
        for (int k = 0; k < runLength; ++k)
        {
            dry[0][k] = inLeft[j + k];
            dry[1][k] = inRight[j + k];
        }
        for (int h = 0; h < runLength; h += 4)
        {
            const auto m = (finiteOrZero (load (dry[1] + h)) + finiteOrZero (load (dry[0] + h))) * broadcast (0.5f);
            store (mono + h, finiteOrZero (m));
        }
        countShelfRefreshes (j, runLength);

        int positions[runLength];
        runPositions (w, n, positions);
        const int nextWriteIndex = chain_lanes::writeAt (delayBuffer, n, positions, mono, runLength);

        float sum[2][runLength] = {}, x[runLength];
        for (int i = 0; i < 3; ++i)
        {
            readRun (delayBuffer, n, positions, delayL[i], x);
            accumulateRun (sum[0], x, level, gainL[i], rearLoss[i], tapGain[i]);
            readRun (delayBuffer, n, positions, delayR[i], x);
            accumulateRun (sum[1], x, level, gainR[i], rearLoss[i], tapGain[i]);
        }

        float shelved[2][runLength];
        filterBothEars (sum, shelved);

        float yOut[2][runLength], limiterTarget[2][runLength];
        const auto wetShare = broadcast (1.0f - diffusionAmount), diffused = broadcast (diffusionAmount),
                   trim = broadcast (trimmedOutput);
        for (int c = 0; c < 2; ++c)
        {
            float u1[runLength], u2[runLength];
            allpasses[c][0].stepRun (shelved[c], u1);
            allpasses[c][1].stepRun (u1, u2);
            for (int h = 0; h < runLength; h += 4)
            {
                const auto y = (wetShare * load (shelved[c] + h) + diffused * load (u2 + h)) * trim;
                store (yOut[c] + h, y);
                store (limiterTarget[c] + h, minOf (broadcast (0.98f) / (absOf (y) + broadcast (1e-6f)), broadcast (1.0f)));
            }
        }

        float limiterGain[2][runLength];
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < runLength; ++k)
                limiterGain[c][k] = stepLimiter (c, limiterTarget[c][k]);

        const auto wet = broadcast (gains.wet);
        for (int h = 0; h < runLength; h += 4)
        {
            store (outLeft + j + h,
                   wet * (load (limiterGain[0] + h) * load (yOut[0] + h)) + dryShare (load (dry[0] + h), gains.dry));
            store (outRight + j + h,
                   (load (yOut[1] + h) * load (limiterGain[1] + h)) * wet + dryShare (load (dry[1] + h), gains.dry));
        }

        w = nextWriteIndex;
    }

    // One sample, for the block's last few or when a delay is too short or too long for runs.
    void renderOne (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int j) noexcept
    {
        const float dryL = inLeft[j];
        const float dryR = inRight[j];
        float mono = (finiteOrSilence (dryR) + finiteOrSilence (dryL)) * 0.5f;
        mono = finiteOrSilence (mono);
        countShelfRefreshes (j, 1);

        delayBuffer[w] = mono;

        float sum[2] = { 0.0f, 0.0f };
        for (int i = 0; i < 3; ++i)
        {
            const float xL = readClamped (delayBuffer, n, w, delayL[i]);
            const float xR = readClamped (delayBuffer, n, w, delayR[i]);
            sum[0] = sum[0] + xL * level * gainL[i] * rearLoss[i] * tapGain[i];
            sum[1] = sum[1] + level * xR * gainR[i] * rearLoss[i] * tapGain[i];
        }

        float yOut[2];
        for (int c = 0; c < 2; ++c)
        {
            const float a = stepOnePole (airState[c], air, sum[c]);
            const float sA = stepOnePole (surfaceAState[c], surfaceA, a);
            const float sB = stepOnePole (surfaceBState[c], surfaceB, sA);
            const float s = (sA * 0.58f + sB * 0.42f) * surfaceAmount + (1.0f - surfaceAmount) * a;
            const float r = stepOnePole (shadeState[c], shade, s);
            const float p = shelfState[c].step (shelf, r + (s - r) * unshaded);
            const float u = allpasses[c][1].step (allpasses[c][0].step (p));
            yOut[c] = ((1.0f - diffusionAmount) * p + diffusionAmount * u) * trimmedOutput;
            stepLimiter (c, std::min (0.98f / (std::abs (yOut[c]) + 1e-6f), 1.0f));
        }

        outLeft[j] = gains.wet * (limiter[0] * yOut[0]) + dryShare (dryL, gains.dry);
        outRight[j] = (yOut[1] * limiter[1]) * gains.wet + dryShare (dryR, gains.dry);

        if (++w >= n)
            w = 0;
    }

private:
    // The shelf's gain has not changed, so its refreshes only count.
    void countShelfRefreshes (int j, int samples) noexcept
    {
        for (int k = 0; k < samples; ++k)
            if ((j + k) % proximityRefreshInterval == 0)
                ++renderer.proximityRefreshCount;
    }

    void filterBothEars (const float (&sum)[2][runLength], float (&shelved)[2][runLength]) noexcept
    {
        EarPairFilters pair { pairOf (airState[0], airState[1]),
                              pairOf (surfaceAState[0], surfaceAState[1]),
                              pairOf (surfaceBState[0], surfaceBState[1]),
                              pairOf (shadeState[0], shadeState[1]),
                              pairOf (shelfState[0].s0, shelfState[1].s0),
                              pairOf (shelfState[0].s1, shelfState[1].s1) };
        for (int k = 0; k < runLength; ++k)
            unpackPair (pair.step (pairOf (sum[0][k], sum[1][k]), pairSettings), shelved[0][k], shelved[1][k]);

        unpackPair (pair.air, airState[0], airState[1]);
        unpackPair (pair.surfaceA, surfaceAState[0], surfaceAState[1]);
        unpackPair (pair.surfaceB, surfaceBState[0], surfaceBState[1]);
        unpackPair (pair.shade, shadeState[0], shadeState[1]);
        unpackPair (pair.shelf0, shelfState[0].s0, shelfState[1].s0);
        unpackPair (pair.shelf1, shelfState[0].s1, shelfState[1].s1);
    }

    float stepLimiter (int c, float target) noexcept
    {
        const float rate = limiter[c] > target ? 0.18f : 0.0025f;
        limiter[c] = (target - limiter[c]) * rate + limiter[c];
        return limiter[c];
    }

    BinauralRenderer& renderer;
    const BlockGains& gains;
    const int n;
    float* const delayBuffer;
    int w;
    SettledAllpass allpasses[2][2];

    // Everything the placement decides.
    float delayL[3] {}, delayR[3] {}, gainL[3] {}, gainR[3] {}, rearLoss[3] {}, tapGain[3] {};
    float level = 0, air = 0, surfaceA = 0, surfaceB = 0, shade = 0, surfaceAmount = 0, diffusionAmount = 0,
          unshaded = 0, trimmedOutput = 0;
    float shelf[5] {};
    EarPairFilters::Settings pairSettings {};

    // The chain's state.
    float airState[2] {}, surfaceAState[2] {}, surfaceBState[2] {}, shadeState[2] {}, limiter[2] {};
    SecondOrderState shelfState[2];

    bool wholeRuns = true;
};

int BinauralRenderer::renderSettled (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                     int start, int numSamples, const BlockGains& gains) noexcept
{
    const float tx = loadTarget (targets.sourceX), ty = loadTarget (targets.sourceY),
                ts = loadTarget (targets.sourceDirection), tl = loadTarget (targets.listenerDirection),
                tb = loadTarget (targets.blur);
    completeFrame();

    for (const auto& ear : ears)
        for (const auto& section : ear.allpasses)
            if (section.buffer.size() < 4)
                return start;
    if (sourceDelay.buffer.size() < 4 || proximityCoefficients == nullptr)
        return start;

    // Settled: every smoother rests on its target, the frame holds their values, the trim has
    // arrived and the shelf already has the frame's gain.
    if (! (restsOn (xSmoother, tx) && restsOn (ySmoother, ty) && restsOn (sourceDirectionSmoother, ts)
           && restsOn (listenerDirectionSmoother, tl) && restsOn (blurSmoother, tb)
           && restsOn (trimSmoother, frame.cues.levelTrim))
        || ! frame.hasInputs (xSmoother.value, ySmoother.value, sourceDirectionSmoother.value,
                              listenerDirectionSmoother.value, blurSmoother.value)
        || ! sameBits (appliedShelfDb, frame.cues.proximityShelfDb))
        return start;

    const auto targetsUnchanged = [&] {
        return sameBits (loadTarget (targets.sourceX), tx) && sameBits (loadTarget (targets.sourceY), ty)
            && sameBits (loadTarget (targets.sourceDirection), ts) && sameBits (loadTarget (targets.listenerDirection), tl)
            && sameBits (loadTarget (targets.blur), tb);
    };

    SettledChain chain (*this, gains);
    int j = start;
    // A new target ends the settled stretch: the straightforward path picks it up from there.
    while (j < numSamples && targetsUnchanged())
    {
        if (chain.canRenderRunAt (j, numSamples))
        {
            chain.renderRun (inLeft, inRight, outLeft, outRight, j);
            j += runLength;
        }
        else
        {
            chain.renderOne (inLeft, inRight, outLeft, outRight, j);
            ++j;
        }
    }
    return j;
}
