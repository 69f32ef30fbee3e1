#include "BinauralRenderer.h"

namespace
{
constexpr double positionSmoothingMs = 70.0;
constexpr double directionSmoothingMs = 45.0;
constexpr double blurSmoothingMs = 18.0;
constexpr double trimSmoothingMs = 45.0;

constexpr double proximityShelfHz = 160.0;
constexpr float proximityShelfQ = 0.707f;
constexpr int proximityRefreshInterval = 32;

float load (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

std::array<float, 6> proximityShelf (double sampleRate, float gainFactor) noexcept
{
    return juce::dsp::IIR::ArrayCoefficients<float>::makeLowShelf (sampleRate, static_cast<float> (proximityShelfHz),
                                                                   proximityShelfQ, gainFactor);
}

float decibelsToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

// A sample the host sent us that is not a number (or infinite) would stay in every delay line,
// filter and limiter state from then on: the wet path takes it in as silence instead.
float finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}
} // namespace

BinauralRenderer::BinauralRenderer (PlacementTargets t) : targets (t)
{
}

void BinauralRenderer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    sourceDelay.buffer.assign (circularBufferLength (sampleRate, SourceDelayLine::lengthSeconds), 0.0f);
    sourceDelay.writeIndex = 0;

    prepareEar (ears[0], sampleRate, false);
    prepareEar (ears[1], sampleRate, true);

    for (auto& filter : rearShadeFilters)
        filter.state = 0.0f;

    if (proximityCoefficients == nullptr)
        proximityCoefficients = new juce::dsp::IIR::Coefficients<float> (proximityShelf (sampleRate, 1.0f));
    else
        *proximityCoefficients = proximityShelf (sampleRate, 1.0f);

    for (auto& shelf : proximityShelves)
    {
        shelf.coefficients = proximityCoefficients;
        shelf.reset(); // after the assignment, so the filter's state is sized here and not in render()
    }

    limiterGains[0] = limiterGains[1] = 1.0f;

    const auto positionK = smoothingCoefficient (sampleRate, positionSmoothingMs);
    const auto directionK = smoothingCoefficient (sampleRate, directionSmoothingMs);
    xSmoother = { load (targets.sourceX), positionK };
    ySmoother = { load (targets.sourceY), positionK };
    sourceDirectionSmoother = { load (targets.sourceDirection), directionK };
    listenerDirectionSmoother = { load (targets.listenerDirection), directionK };
    blurSmoother = { load (targets.blur), smoothingCoefficient (sampleRate, blurSmoothingMs) };
    trimSmoother = { 1.0f, smoothingCoefficient (sampleRate, trimSmoothingMs) };
}

PlacementGeometry BinauralRenderer::computeGeometry() noexcept
{
    const float x = xSmoother.step (load (targets.sourceX));
    const float y = ySmoother.step (load (targets.sourceY));
    const float sourceDeg = sourceDirectionSmoother.step (load (targets.sourceDirection));
    const float listenerDeg = listenerDirectionSmoother.step (load (targets.listenerDirection));
    const float blur = blurSmoother.step (load (targets.blur));

    const auto g = placementGeometry (x, y, sourceDeg, listenerDeg, blur);
    snapshot.store ({ g.x, g.y, g.distanceMetres, g.azimuth, g.sourceFacing, g.listenerFacing, g.blur,
                      g.behindListener, g.awayFromListener });
    return g;
}

PlacementCues BinauralRenderer::computeCues (const PlacementGeometry& geometry) const noexcept
{
    return placementCues (geometry, sampleRate);
}

void BinauralRenderer::renderTap (float azimuth, float distanceMetres, float delaySamples, float level,
                                  float angleOffset, float extraDelay, float tapGain, float& sumLeft,
                                  float& sumRight) const noexcept
{
    const auto tap = binauralTap (azimuth, distanceMetres, delaySamples, angleOffset, extraDelay, sampleRate);

    float xL = 0.0f, xR = 0.0f;
    if (sourceDelay.buffer.size() >= 4)
    {
        xL = readFractional (sourceDelay.buffer, sourceDelay.writeIndex, tap.delayLeft);
        xR = readFractional (sourceDelay.buffer, sourceDelay.writeIndex, tap.delayRight);
    }

    sumLeft = sumLeft + xL * level * tap.gainLeft * tap.rearLoss * tapGain;
    sumRight = sumRight + level * xR * tap.gainRight * tap.rearLoss * tapGain;
}

void BinauralRenderer::refreshProximityShelf (float shelfDb) noexcept
{
    ++proximityRefreshCount;
    if (proximityCoefficients != nullptr)
        *proximityCoefficients = proximityShelf (sampleRate, decibelsToGain (shelfDb));
}

void BinauralRenderer::render (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                               int numSamples, BlockSettings settings) noexcept
{
    const float m = clampLowFirst (settings.mix, 0.0f, 1.0f);
    const float dryGain = std::cos (m * dsp_constants::halfPi);
    const float wetGain = std::sin (m * dsp_constants::halfPi);
    const float outputGain = decibelsToGain (settings.outputDb);

    for (int j = 0; j < numSamples; ++j)
    {
        const float dryL = inLeft[j];
        const float dryR = inRight[j];
        float mono = (finiteOrSilence (dryR) + finiteOrSilence (dryL)) * 0.5f;
        mono = finiteOrSilence (mono); // two huge finite inputs can still sum to infinity

        const auto geo = computeGeometry();
        const auto cue = computeCues (geo);

        if (j % proximityRefreshInterval == 0)
            refreshProximityShelf (cue.proximityShelfDb);

        writeSample (sourceDelay.buffer, sourceDelay.writeIndex, mono);

        float sumL = 0.0f, sumR = 0.0f;

        const float aw = geo.awayFromListener, bh = geo.behindListener;
        const auto layout = tapLayout (geo, sampleRate);
        for (const auto& tap : layout.taps)
            renderTap (geo.azimuth, geo.distanceMetres, cue.delaySamples, cue.level, tap.angleOffset, tap.extraDelay,
                       tap.gain, sumL, sumR);

        // Air and obstruction.
        const float airCut = clampLowFirst (cue.airCutoffHz - bh * 3800.0f - aw * 5200.0f, 700.0f, 20000.0f);
        ears[0].airFilter.setCutoff (airCut, ears[0].sampleRate);
        ears[1].airFilter.setCutoff (airCut, ears[1].sampleRate);
        const float aL = ears[0].airFilter.step (sumL);
        const float aR = ears[1].airFilter.step (sumR);

        // Surfaces.
        const float surfaceAmount = bh * 0.12f + cue.surfaceAmount + aw * 0.16f;
        const float sL = processSurface (ears[0], aL, surfaceAmount, cue.surfaceCutoffHz);
        const float sR = processSurface (ears[1], aR, surfaceAmount, cue.surfaceCutoffHz);

        // Rear shading.
        const float shadeCut = clampLowFirst (10800.0f - cue.rearShade * 5200.0f, 2400.0f, 12000.0f);
        rearShadeFilters[0].setCutoff (shadeCut, sampleRate);
        rearShadeFilters[1].setCutoff (shadeCut, sampleRate);
        const float rL = rearShadeFilters[0].step (sL);
        const float rR = rearShadeFilters[1].step (sR);
        const float l3 = rL + (sL - rL) * (1.0f - cue.rearShade);
        const float r3 = rR + (sR - rR) * (1.0f - cue.rearShade);

        // Proximity.
        const float pL = proximityShelves[0].processSample (l3);
        const float pR = proximityShelves[1].processSample (r3);

        // Diffusion.
        const float diffusion =
            clampLowFirst ((layout.distanceShape * 0.32f + 0.18f) * layout.spread + bh * 0.12f + aw * 0.13f, 0.0f, 0.72f);
        const float oL = processDiffusion (ears[0], pL, diffusion);
        const float oR = processDiffusion (ears[1], pR, diffusion);

        // Trim, output gain and the limiter, which acts on this very sample.
        const float t = trimSmoother.step (cue.levelTrim);
        const float k = outputGain * t;
        const float y[2] = { oL * k, oR * k };
        for (int c = 0; c < 2; ++c)
        {
            const float target = std::min (0.98f / (std::abs (y[c]) + 1e-6f), 1.0f);
            float& g = limiterGains[c];
            const float rate = g > target ? 0.18f : 0.0025f;
            g = (target - g) * rate + g;
        }

        outLeft[j] = wetGain * (limiterGains[0] * y[0]) + dryL * dryGain;
        outRight[j] = (y[1] * limiterGains[1]) * wetGain + dryR * dryGain;

        advanceWriteIndex (sourceDelay.buffer, sourceDelay.writeIndex);
    }
}
