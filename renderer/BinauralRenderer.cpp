#include "BinauralRenderer.h"

#include <cstring>

namespace tessaravine
{

namespace
{
constexpr double positionSmoothingMs = 70.0;
constexpr double directionSmoothingMs = 45.0;
constexpr double blurSmoothingMs = 18.0;
} // namespace

BinauralRenderer::BinauralRenderer (PlacementTargets t) : targets (t)
{
    // Hosts may ask for the tail before they prepare: answer for the default rate.
    tailSeconds = longestTapDelaySeconds + RenderChain::ringDownSeconds (sampleRate);
}

void HeadTurnRamp::prepare (double sampleRate) noexcept
{
    length = std::max (1, static_cast<int> (std::lround (sampleRate * rampSeconds)));
    jumpTo (target);
}

void HeadTurnRamp::setTarget (float degrees) noexcept
{
    if (sameBits (degrees, target) || ! std::isfinite (degrees))
        return;
    target = wrapDegrees (degrees);
    increment = wrapDegrees (target - value) / static_cast<float> (length);
    remaining = length;
}

void HeadTurnRamp::jumpTo (float degrees) noexcept
{
    value = target = wrapDegrees (degrees);
    remaining = 0;
}

float HeadTurnRamp::step() noexcept
{
    if (remaining > 0)
        value = --remaining == 0 ? target : wrapDegrees (value + increment);
    return value;
}

void PlacementSmoothers::prepare (const PlacementInputs& targets, double sampleRate) noexcept
{
    const auto positionK = smoothingCoefficient (sampleRate, positionSmoothingMs);
    const auto directionK = smoothingCoefficient (sampleRate, directionSmoothingMs);
    x = { targets.x, positionK };
    y = { targets.y, positionK };
    sourceDegrees = { targets.sourceDegrees, directionK };
    listenerDegrees = { targets.listenerDegrees, directionK };
    blur = { targets.blur, smoothingCoefficient (sampleRate, blurSmoothingMs) };
    headTurn.prepare (sampleRate);
}

PlacementInputs PlacementSmoothers::step (const PlacementInputs& targets) noexcept
{
    x.step (targets.x);
    y.step (targets.y);
    // The two headings together: each step waits on a sine and a cosine, which then overlap.
    AngleSmoother::stepBoth (sourceDegrees, targets.sourceDegrees, listenerDegrees, targets.listenerDegrees);
    blur.step (targets.blur);
    headTurn.step();
    return values();
}

bool PlacementSmoothers::restOn (const PlacementInputs& targets) const noexcept
{
    return restsOn (x, targets.x) && restsOn (y, targets.y) && restsOn (sourceDegrees, targets.sourceDegrees)
        && restsOn (listenerDegrees, targets.listenerDegrees) && restsOn (blur, targets.blur) && headTurn.rests();
}

bool PlacementSmoothers::holdOnlyFiniteValues() const noexcept
{
    for (const auto value : { x.value, y.value, sourceDegrees.value, listenerDegrees.value, blur.value, headTurn.value,
                              headTurn.target })
        if (! std::isfinite (value))
            return false;
    return true;
}

void BinauralRenderer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    streamPhase = 0;
    chain.prepare (sampleRate);
    settleOnTargets();
    tailSeconds = longestTapDelaySeconds + RenderChain::ringDownSeconds (sampleRate);
}

void BinauralRenderer::settleOnTargets() noexcept
{
    frame.valid = false;
    frameInLastRunOf = 0;
    lastSampleWasSettled = false;
    smoothers.prepare (PlacementInputs::load (targets), sampleRate);
    // The trim too starts where this placement puts it: from 1, every start (a prepare, a
    // transport start, an export) would swell a far source in over its first 100 ms.
    const auto start = smoothers.values();
    chain.startTrimAt (placementValues (start.x, start.y, start.sourceDegrees, start.listenerDegrees, start.blur, sampleRate)
                           .cues.levelTrim);
}

void BinauralRenderer::computeFrame (const PlacementInputs& smoothed) noexcept
{
    frame.setInputs (smoothed);
    static_cast<PlacementValues<float>&> (frame) = placementValues (smoothed.x, smoothed.y, smoothed.sourceDegrees,
                                                                    smoothed.listenerDegrees, smoothed.blur, sampleRate);
    frameInLastRunOf = 0;
    publishSnapshot (frame.geometry.distanceMetres, frame.geometry.distanceNorm);
}

void BinauralRenderer::completeFrame() noexcept
{
    if (frameInLastRunOf == runLength)
        static_cast<PlacementValues<float>&> (frame) = laneOf (lastRun, runLength - 1);
#if TESSARAVINE_LANES_WIDE
    else if (frameInLastRunOf == 2 * runLength)
        static_cast<PlacementValues<float>&> (frame) = laneOf (lastEight, 2 * runLength - 1);
#endif
    frameInLastRunOf = 0;
}

void BinauralRenderer::publishSnapshot (float distanceMetres, float distanceNorm) noexcept
{
    snapshot.store ({ distanceMetres, distanceNorm });
}

void BinauralRenderer::render (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                               int numSamples, BlockSettings settings, const PlacementTargetLanes* targetLanes) noexcept
{
    const ChainBuffers io { inLeft, inRight, outLeft, outRight, streamPhase };
    if (! chain.isPrepared())
    {
        // Nothing to render with yet: the input passes as it came.
        std::copy (inLeft, inLeft + numSamples, outLeft);
        std::copy (inRight, inRight + numSamples, outRight);
        return;
    }

    // The block's settings come from the host like the targets: what is not a number is read as
    // the setting's default.
    const float m = std::isfinite (settings.mix) ? clampLowFirst (settings.mix, 0.0f, 1.0f) : 1.0f;
    if (! std::isfinite (settings.outputDb))
        settings.outputDb = 0.0f;
    BlockGains gains;
    // cos (pi / 2) in float is -4.4e-8, not 0: at full mix the dry path is off altogether.
    gains.dry = m >= 1.0f ? 0.0f : std::cos (m * dsp_constants::halfPi);
    gains.wet = std::sin (m * dsp_constants::halfPi);
    gains.output = decibelsToGain (settings.outputDb);

    lanesThisCall = targetLanes;
    targetsThisCall = PlacementInputs::load (targets);
    int j = 0;
    while (j < numSamples)
    {
        if (lastSampleWasSettled)
        {
            j = renderSettled (io, j, numSamples, gains);
            if (j >= numSamples)
                break; // still settled: the next block starts where this one left off
            lastSampleWasSettled = false;
        }
        if (numSamples - j >= runLength)
        {
            j = renderMovingRuns (io, j, numSamples, gains);
            if (j >= numSamples)
                break;
        }
        renderSample (io, j, gains);
        ++j;
    }
    lanesThisCall = nullptr;
    healAfter (outLeft, outRight, numSamples);
    streamPhase = (streamPhase + numSamples % RenderChain::periodicWorkInterval) % RenderChain::periodicWorkInterval;
}

void BinauralRenderer::healAfter (float* outLeft, float* outRight, int numSamples) noexcept
{
    // Every input enters as a finite number, so a sample that comes out as none, or a value the
    // next block would start from that is none, means a state went wrong. A float is not finite
    // when its exponent bits are all set: one pass of integer compares, which the compiler
    // vectorises.
    constexpr uint32_t exponentBits = 0x7f800000u;
    uint32_t notFinite = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        uint32_t left, right;
        std::memcpy (&left, outLeft + i, sizeof left);
        std::memcpy (&right, outRight + i, sizeof right);
        notFinite |= static_cast<uint32_t> ((left & exponentBits) == exponentBits)
                   | static_cast<uint32_t> ((right & exponentBits) == exponentBits);
    }
    if (notFinite == 0 && smoothers.holdOnlyFiniteValues() && chain.carriesOnlyFiniteState())
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        outLeft[i] = lanes::finiteOrZero (outLeft[i]);
        outRight[i] = lanes::finiteOrZero (outRight[i]);
    }
    chain.startAgain();
    settleOnTargets();
    // The window reads the snapshot: it shows the healed placement at once.
    computeFrame (smoothers.values());
}

void BinauralRenderer::renderSample (const ChainBuffers& io, int j, const BlockGains& gains) noexcept
{
    // The smoothers move every sample; what follows from them only when they did.
    const auto smoothed = smoothers.step (targetsAt (j));
    const bool reused = frame.hasInputs (smoothed);
    if (reused)
        completeFrame();
    else
        computeFrame (smoothed);

    const auto settings = RenderChain::filterSettingsOf (frame);
    const bool trimHeld = chain.render<float> (frame, &settings, gains, io, j);
    lastSampleWasSettled = reused && trimHeld;
}

int BinauralRenderer::renderSettled (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept
{
#if TESSARAVINE_MODEL_MATH_AVX
    if (model_math::takesAvx2())
        return renderSettledAvx2 (io, start, numSamples, gains);
#endif
    return renderSettledPasses<false> (io, start, numSamples, gains);
}

#if TESSARAVINE_MODEL_MATH_AVX
// The settled stretch built for AVX2, with passes of eight samples in AVX registers.
TESSARAVINE_AVX2_ENTRY int BinauralRenderer::renderSettledAvx2 (const ChainBuffers& io, int start, int numSamples,
                                                                const BlockGains& gains) noexcept
{
    return renderSettledPasses<true> (io, start, numSamples, gains);
}
#endif

template <bool passesOfEight>
int BinauralRenderer::renderSettledPasses (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept
{
    const auto settledOn = targetsAt (start);
    completeFrame();

    // Settled: every smoother rests on its target, the frame holds their values, the trim has
    // arrived and the shelf already has the frame's gain.
    if (! (smoothers.restOn (settledOn) && chain.trimRestsOn (frame.cues.levelTrim))
        || ! frame.hasInputs (smoothers.values())
        || ! chain.shelfHas (frame.cues.proximityShelfDb))
        return start;

    // A pass renders up to eight samples on the targets it looks at first.
    constexpr int eight = 2 * runLength;
    const auto targetsUnchanged = [&] (int j) { return targetsStay (settledOn, j, std::min (numSamples - j, eight)); };

    // Every lane takes the frame.
    const auto& one = static_cast<const PlacementValues<float>&> (frame);
    const auto four = broadcastOf<lanes::Float4> (one);
    const auto settings = RenderChain::filterSettingsOf (frame);
    const RenderChain::FilterSettings settingsOfEight[eight] = { settings, settings, settings, settings,
                                                                 settings, settings, settings, settings };
    const bool fitsFour = chain.fitsFour (four);
#if TESSARAVINE_MODEL_MATH_AVX
    [[maybe_unused]] PlacementValues<lanes::Float8> eightOfOne;
    [[maybe_unused]] bool fitsEight = false;
    if constexpr (passesOfEight)
    {
        eightOfOne = broadcastOf<lanes::Float8> (one);
        fitsEight = chain.fitsPass (eightOfOne);
    }
#endif

    int j = start;
    // A new target ends the settled stretch: the moving path picks it up from there.
    while (j < numSamples && targetsUnchanged (j))
    {
#if TESSARAVINE_MODEL_MATH_AVX
        if constexpr (passesOfEight)
            if (fitsEight && numSamples - j >= eight)
            {
                chain.render (eightOfOne, settingsOfEight, gains, io, j);
                j += eight;
                continue;
            }
#endif
        if (fitsFour && numSamples - j >= eight)
        {
            // Two passes to each look at the targets.
            chain.render (four, settingsOfEight, gains, io, j);
            chain.render (four, settingsOfEight, gains, io, j + runLength);
            j += eight;
        }
        else if (fitsFour && numSamples - j >= runLength)
        {
            chain.render (four, settingsOfEight, gains, io, j);
            j += runLength;
        }
        else
        {
            chain.render<float> (frame, &settings, gains, io, j);
            ++j;
        }
    }
    return j;
}

bool BinauralRenderer::renderPass (const PlacementValues<lanes::Float4>& four, const ChainBuffers& io, int j,
                                   const BlockGains& gains) noexcept
{
    if (chain.fitsFour (four))
    {
        return chain.render (four, RenderChain::filterSettingsOf (four), gains, io, j);
    }

    bool trimHeld = true;
    for (int i = 0; i < runLength; ++i)
    {
        const auto one = laneOf (four, i);
        const auto settings = RenderChain::filterSettingsOf (one);
        trimHeld = chain.render (one, &settings, gains, io, j + i);
    }
    return trimHeld;
}

#if TESSARAVINE_LANES_WIDE
inline bool BinauralRenderer::renderPass (const PlacementValues<lanes::Float8>& eight, const ChainBuffers& io, int j,
                                          const BlockGains& gains) noexcept
{
    if (chain.fitsPass (eight))
    {
        return chain.render (eight, RenderChain::filterSettingsOf (eight), gains, io, j);
    }
    PlacementValues<lanes::Float4> firstFour, lastFour;
    halvesOf (eight, firstFour, lastFour);
    renderPass (firstFour, io, j, gains);
    return renderPass (lastFour, io, j + runLength, gains);
}
#endif

bool BinauralRenderer::targetsStay (const PlacementInputs& from, int start, int length) const noexcept
{
    // The parameters do not change within a call; lanes may at any sample.
    if (lanesThisCall == nullptr)
        return targetsThisCall.sameBitsAs (from);
    for (int i = start; i < start + length; ++i)
        if (! lanesThisCall->at (i).sameBitsAs (from))
            return false;
    return true;
}

int BinauralRenderer::renderMovingRuns (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept
{
#if TESSARAVINE_MODEL_MATH_AVX
    if (model_math::takesAvx2())
    {
        start = model_math::takesAvx512() ? renderRunsOfEightAvx512 (io, start, numSamples, gains)
                                          : renderRunsOfEightAvx2 (io, start, numSamples, gains);
        if (numSamples - start < runLength)
            return start;
        return renderRunsOfFourAvx2 (io, start, numSamples, gains);
    }
#endif
    return renderRunsOfFour (io, start, numSamples, gains);
}

#if TESSARAVINE_MODEL_MATH_AVX
// The same runs with everything they call inlined and built for AVX2: the model's double
// arithmetic four lanes wide, three-operand float arithmetic, and no calls (with their spills)
// between the stages. The arithmetic is the same, operation for operation.
TESSARAVINE_AVX2_ENTRY int BinauralRenderer::renderRunsOfFourAvx2 (const ChainBuffers& io, int start, int numSamples,
                                                                   const BlockGains& gains) noexcept
{
    return renderRuns<lanes::Float4> (io, start, numSamples, gains);
}

// Runs of eight samples: their placement at once, its floats in AVX registers and the model's
// doubles in AVX-512 ones (or in two halves of AVX2 ones), then the chain eight samples at once
// where their delays allow. Built twice, for AVX-512 and for AVX2.
TESSARAVINE_AVX512_ENTRY int BinauralRenderer::renderRunsOfEightAvx512 (const ChainBuffers& io, int start, int numSamples,
                                                                       const BlockGains& gains) noexcept
{
    return renderRuns<lanes::Float8> (io, start, numSamples, gains);
}

TESSARAVINE_AVX2_ENTRY int BinauralRenderer::renderRunsOfEightAvx2 (const ChainBuffers& io, int start, int numSamples,
                                                                   const BlockGains& gains) noexcept
{
    return renderRuns<lanes::Float8> (io, start, numSamples, gains);
}

#endif

int BinauralRenderer::renderRunsOfFour (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept
{
    return renderRuns<lanes::Float4> (io, start, numSamples, gains);
}

template <typename V>
int BinauralRenderer::renderRuns (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept
{
    constexpr int length = lanes::width<V>;
    constexpr auto lanesOfRun = static_cast<size_t> (length);
    const int runs = (numSamples - start) / length;
    if (runs == 0)
        return start; // the smoothers step only for samples that are rendered
    SmoothedRun<lanesOfRun> current {}, next {};
    for (int i = 0; i < length; ++i)
        stepSmoothers (current, i, start + i);

    for (int r = 0; r < runs; ++r)
    {
        const int j = start + r * length;
        const bool hasNext = r + 1 < runs;

        // An angle smoother's step waits on the one before it all the way through a sine and a
        // cosine. The next run's steps are therefore taken here, one beside each of several
        // stages of this run's placement, which does not wait on them; the processor overlaps the
        // two.
        const auto stepNext = [&] (int i) {
            if (hasNext)
                stepSmoothers (next, i, j + length + i);
        };

        bool allAsFrame = true;
        for (int i = 0; i < length; ++i)
            allAsFrame = allAsFrame && frame.hasInputs (current.at (i));

        if (allAsFrame)
        {
            // Nothing moved since the frame was computed: it serves every sample of the run.
            for (int i = 0; i < length; ++i)
                stepNext (i);
            completeFrame();
            const auto settings = RenderChain::filterSettingsOf (frame);
            bool trimHeld = true;
            for (int i = 0; i < length; ++i)
                trimHeld = chain.render<float> (frame, &settings, gains, io, j + i);
            lastSampleWasSettled = trimHeld;
        }
        else
        {
            // The next run's first sample before the placement, each other after one of its stages.
            stepNext (0);
            auto& values = lastRunOf<V>();
            using lanes::loadAs;
            placementValuesInto (values, loadAs<V> (current.x), loadAs<V> (current.y), loadAs<V> (current.sourceDegrees),
                                 loadAs<V> (current.listenerDegrees), loadAs<V> (current.blur), sampleRate,
                                 [&] (int stage) {
                                     if (const int step = stepAfterStage<length> (stage); step > 0)
                                         stepNext (step);
                                 });

            // The frame is the run's last sample.
            constexpr int last = length - 1;
            frame.setInputs (current.at (last));
            frameInLastRunOf = length;

            // The editor reads the snapshot now and then: the run's last sample is the one it can see.
            float distances[lanesOfRun], norms[lanesOfRun];
            lanes::store (distances, values.geometry.distanceMetres);
            lanes::store (norms, values.geometry.distanceNorm);
            publishSnapshot (distances[last], norms[last]);

            const bool trimHeld = renderPass (values, io, j, gains);
            const bool lastReused = current.at (last).sameBitsAs (current.at (last - 1));
            lastSampleWasSettled = lastReused && trimHeld;
        }
        current = next;
    }
    return start + runs * length;
}
} // namespace tessaravine
