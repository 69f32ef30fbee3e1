#include "BinauralRenderer.h"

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

void BinauralRenderer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    chain.prepare (sampleRate);

    frame.valid = false;
    frameInLastRun = false;
    lastSampleWasSettled = false;

    const auto positionK = smoothingCoefficient (sampleRate, positionSmoothingMs);
    const auto directionK = smoothingCoefficient (sampleRate, directionSmoothingMs);
    xSmoother = { loadTarget (targets.sourceX), positionK };
    ySmoother = { loadTarget (targets.sourceY), positionK };
    sourceDirectionSmoother = { loadTarget (targets.sourceDirection), directionK };
    listenerDirectionSmoother = { loadTarget (targets.listenerDirection), directionK };
    blurSmoother = { loadTarget (targets.blur), smoothingCoefficient (sampleRate, blurSmoothingMs) };

    tailSeconds = longestTapDelaySeconds + RenderChain::ringDownSeconds (sampleRate);
}

bool BinauralRenderer::PlacementFrame::hasInputs (float newX, float newY, float newSource, float newListener,
                                                  float newBlur) const noexcept
{
    // Bitwise equality: the same inputs give the same outputs, to the last bit.
    return valid && sameBits (x, newX) && sameBits (y, newY) && sameBits (sourceDegrees, newSource)
        && sameBits (listenerDegrees, newListener) && sameBits (blur, newBlur);
}

void BinauralRenderer::PlacementFrame::setInputs (float newX, float newY, float newSource, float newListener,
                                                  float newBlur) noexcept
{
    x = newX;
    y = newY;
    sourceDegrees = newSource;
    listenerDegrees = newListener;
    blur = newBlur;
    valid = true;
}

void BinauralRenderer::computeFrame (float x, float y, float sourceDegrees, float listenerDegrees, float blur) noexcept
{
    frame.setInputs (x, y, sourceDegrees, listenerDegrees, blur);
    static_cast<PlacementValues<float>&> (frame) = placementValues (x, y, sourceDegrees, listenerDegrees, blur, sampleRate);
    frameInLastRun = false;
    publishSnapshot (frame.geometry.distanceMetres);
}

void BinauralRenderer::completeFrame() noexcept
{
    if (frameInLastRun)
        static_cast<PlacementValues<float>&> (frame) = laneOf (lastRun, runLength - 1);
    frameInLastRun = false;
}

void BinauralRenderer::publishSnapshot (float distanceMetres) noexcept
{
    snapshot.store ({ distanceMetres });
}

void BinauralRenderer::render (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                               int numSamples, BlockSettings settings) noexcept
{
    const ChainBuffers io { inLeft, inRight, outLeft, outRight };
    if (! chain.isPrepared())
    {
        // Nothing to render with yet: the input passes as it came.
        std::copy (inLeft, inLeft + numSamples, outLeft);
        std::copy (inRight, inRight + numSamples, outRight);
        return;
    }

    const float m = clampLowFirst (settings.mix, 0.0f, 1.0f);
    BlockGains gains;
    // cos (pi / 2) in float is -4.4e-8, not 0: at full mix the dry path is off altogether.
    gains.dry = m >= 1.0f ? 0.0f : std::cos (m * dsp_constants::halfPi);
    gains.wet = std::sin (m * dsp_constants::halfPi);
    gains.output = decibelsToGain (settings.outputDb);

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
}

void BinauralRenderer::renderSample (const ChainBuffers& io, int j, const BlockGains& gains) noexcept
{
    // The smoothers move every sample; what follows from them only when they did.
    const float x = xSmoother.step (loadTarget (targets.sourceX));
    const float y = ySmoother.step (loadTarget (targets.sourceY));
    const float sourceDeg = sourceDirectionSmoother.step (loadTarget (targets.sourceDirection));
    const float listenerDeg = listenerDirectionSmoother.step (loadTarget (targets.listenerDirection));
    const float blur = blurSmoother.step (loadTarget (targets.blur));
    const bool reused = frame.hasInputs (x, y, sourceDeg, listenerDeg, blur);
    if (reused)
        completeFrame();
    else
        computeFrame (x, y, sourceDeg, listenerDeg, blur);

    const auto settings = RenderChain::filterSettingsOf (frame);
    const bool trimHeld = chain.render<float> (frame, &settings, gains, io, j);
    lastSampleWasSettled = reused && trimHeld;
}

int BinauralRenderer::renderSettled (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept
{
    const float tx = loadTarget (targets.sourceX), ty = loadTarget (targets.sourceY),
                ts = loadTarget (targets.sourceDirection), tl = loadTarget (targets.listenerDirection),
                tb = loadTarget (targets.blur);
    completeFrame();

    // Settled: every smoother rests on its target, the frame holds their values, the trim has
    // arrived and the shelf already has the frame's gain.
    if (! (restsOn (xSmoother, tx) && restsOn (ySmoother, ty) && restsOn (sourceDirectionSmoother, ts)
           && restsOn (listenerDirectionSmoother, tl) && restsOn (blurSmoother, tb)
           && chain.trimRestsOn (frame.cues.levelTrim))
        || ! frame.hasInputs (xSmoother.value, ySmoother.value, sourceDirectionSmoother.value,
                              listenerDirectionSmoother.value, blurSmoother.value)
        || ! chain.shelfHas (frame.cues.proximityShelfDb))
        return start;

    const auto targetsUnchanged = [&] {
        return sameBits (loadTarget (targets.sourceX), tx) && sameBits (loadTarget (targets.sourceY), ty)
            && sameBits (loadTarget (targets.sourceDirection), ts) && sameBits (loadTarget (targets.listenerDirection), tl)
            && sameBits (loadTarget (targets.blur), tb);
    };

    // Every lane takes the frame.
    const auto four = broadcastOf (static_cast<const PlacementValues<float>&> (frame));
    const auto settings = RenderChain::filterSettingsOf (frame);
    const RenderChain::FilterSettings settingsOfFour[runLength] = { settings, settings, settings, settings };
    const bool fitsFour = chain.fitsFour (four);

    int j = start;
    // A new target ends the settled stretch: the moving path picks it up from there.
    while (j < numSamples && targetsUnchanged())
    {
        if (fitsFour && numSamples - j >= 2 * runLength)
        {
            // Two passes to each look at the targets.
            chain.render (four, settingsOfFour, gains, io, j);
            chain.render (four, settingsOfFour, gains, io, j + runLength);
            j += 2 * runLength;
        }
        else if (fitsFour && numSamples - j >= runLength)
        {
            chain.render (four, settingsOfFour, gains, io, j);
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

bool BinauralRenderer::renderFour (const PlacementValues<lanes::Float4>& four, const ChainBuffers& io, int j,
                                   const BlockGains& gains) noexcept
{
    if (chain.fitsFour (four))
    {
        RenderChain::FilterSettings settings[runLength];
        RenderChain::filterSettingsOf (four, settings);
        return chain.render (four, settings, gains, io, j);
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

int BinauralRenderer::renderMovingRuns (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept
{
#if TESSARAVINE_MODEL_MATH_AVX
    if (model_math::avx::enabled)
        return renderRunsOfFourAvx2 (io, start, numSamples, gains);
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
    return renderRunsOfFour (io, start, numSamples, gains);
}
#endif

int BinauralRenderer::renderRunsOfFour (const ChainBuffers& io, int start, int numSamples, const BlockGains& gains) noexcept
{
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

        if (allAsFrame)
        {
            // Nothing moved since the frame was computed: it serves all four samples.
            for (int i = 0; i < runLength; ++i)
                stepNext (i);
            completeFrame();
            const auto settings = RenderChain::filterSettingsOf (frame);
            bool trimHeld = true;
            for (int i = 0; i < runLength; ++i)
                trimHeld = chain.render<float> (frame, &settings, gains, io, j + i);
            lastSampleWasSettled = trimHeld;
        }
        else
        {
            using lanes::load;
            // Sample 0 before the placement, then one after each of its three stages.
            static_assert (runLength == 4);
            stepNext (0);
            placementValuesInto (lastRun, load (current.x), load (current.y), load (current.sourceDegrees),
                                 load (current.listenerDegrees), load (current.blur), sampleRate,
                                 [&] (int stage) { stepNext (stage + 1); });

            // The frame is the run's last sample.
            constexpr int last = runLength - 1;
            frame.setInputs (current.x[last], current.y[last], current.sourceDegrees[last], current.listenerDegrees[last],
                             current.blur[last]);
            frameInLastRun = true;

            // The editor reads the snapshot now and then: the run's last sample is the one it can see.
            float distances[runLength];
            lanes::store (distances, lastRun.geometry.distanceMetres);
            publishSnapshot (distances[last]);

            const bool trimHeld = renderFour (lastRun, io, j, gains);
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
