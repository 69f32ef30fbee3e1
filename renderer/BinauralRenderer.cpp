#include "BinauralRenderer.h"

#include <cstring>

namespace
{
constexpr double positionSmoothingMs = 70.0;
constexpr double directionSmoothingMs = 45.0;
constexpr double blurSmoothingMs = 18.0;
constexpr double trimSmoothingMs = 45.0;

constexpr double proximityShelfHz = 160.0;
constexpr float proximityShelfQ = 0.707f;

std::array<float, 6> proximityShelf (double sampleRate, float gainFactor) noexcept
{
    return juce::dsp::IIR::ArrayCoefficients<float>::makeLowShelf (sampleRate, static_cast<float> (proximityShelfHz),
                                                                   proximityShelfQ, gainFactor);
}

float decibelsToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

// How long the prepared chain rings after its input stops, until it is 90 dB down. The stages run
// in series, so the sum of their own ring-down times bounds the whole.
double chainRingDownSeconds (const EarState (&ears)[2], double sampleRate) noexcept
{
    const double nepers = 4.5 * std::log (10.0); // 90 dB

    // The one-poles at the lowest cutoffs the placement can give them: air 700 Hz, the surface
    // pair 1571 and 1194 Hz (at the surface amount's ceiling of 0.94), rear shading 2400 Hz.
    double seconds = 0.0;
    for (const double cutoffHz : { 700.0, 1571.0, 1194.0, 2400.0 })
        seconds += nepers / (juce::MathConstants<double>::twoPi * cutoffHz);

    // The shelf's poles sit at its frequency over the square root of A (its gain's square root),
    // lowest at the shelf's 11.5 dB ceiling, and decay at pole frequency / 2Q.
    const double a = std::pow (10.0, 11.5 / 40.0);
    const double poleRadiansPerSecond = juce::MathConstants<double>::twoPi * proximityShelfHz / std::sqrt (a);
    seconds += nepers / (poleRadiansPerSecond / (2.0 * proximityShelfQ));

    // Each allpass loses its feedback factor once per trip round its delay.
    double slowestEar = 0.0;
    for (const auto& ear : ears)
    {
        double earSeconds = 0.0;
        for (const auto& section : ear.allpasses)
            earSeconds += nepers / -std::log (static_cast<double> (section.feedback)) * section.delaySamples / sampleRate;
        slowestEar = std::max (slowestEar, earSeconds);
    }
    return seconds + slowestEar;
}
} // namespace

BinauralRenderer::BinauralRenderer (PlacementTargets t) : targets (t)
{
    // Hosts may ask for the tail before they prepare: answer for the default rate.
    EarState preparedEars[2];
    prepareEar (preparedEars[0], sampleRate, false);
    prepareEar (preparedEars[1], sampleRate, true);
    tailSeconds = longestTapDelaySeconds + chainRingDownSeconds (preparedEars, sampleRate);
}

void BinauralRenderer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    sourceDelay.buffer.assign (circularBufferLength (sampleRate, SourceDelayLine::lengthSeconds), 0.0f);
    sourceDelay.writeIndex = 0;

    prepareEar (ears[0], sampleRate, false);
    prepareEar (ears[1], sampleRate, true);
    clearAudioHistory();

    if (proximityCoefficients == nullptr)
        proximityCoefficients = new juce::dsp::IIR::Coefficients<float> (proximityShelf (sampleRate, 1.0f));
    else
        *proximityCoefficients = proximityShelf (sampleRate, 1.0f);

    frame.valid = false;
    frameInLastRun = false;
    lastSampleWasSettled = false;
    appliedShelfDb = std::numeric_limits<float>::quiet_NaN(); // forces the first refresh

    const auto positionK = smoothingCoefficient (sampleRate, positionSmoothingMs);
    const auto directionK = smoothingCoefficient (sampleRate, directionSmoothingMs);
    xSmoother = { loadTarget (targets.sourceX), positionK };
    ySmoother = { loadTarget (targets.sourceY), positionK };
    sourceDirectionSmoother = { loadTarget (targets.sourceDirection), directionK };
    listenerDirectionSmoother = { loadTarget (targets.listenerDirection), directionK };
    blurSmoother = { loadTarget (targets.blur), smoothingCoefficient (sampleRate, blurSmoothingMs) };
    trimSmoother = { 1.0f, smoothingCoefficient (sampleRate, trimSmoothingMs) };

    tailSeconds = longestTapDelaySeconds + chainRingDownSeconds (ears, sampleRate);
}

void BinauralRenderer::clearAudioHistory() noexcept
{
    std::fill (sourceDelay.buffer.begin(), sourceDelay.buffer.end(), 0.0f);
    for (auto& ear : ears)
    {
        ear.airFilter.state = ear.surfaceFilterA.state = ear.surfaceFilterB.state = 0.0f;
        for (auto& section : ear.allpasses)
            resetAllpass (section);
    }
    for (auto& filter : rearShadeFilters)
        filter.state = 0.0f;
    for (auto& shelf : proximityShelves)
        shelf = {};
    limiterGains[0] = limiterGains[1] = 1.0f;
}

void BinauralRenderer::accumulateTap (const TapReading& tap, float level, float tapGain, float& sumLeft,
                                      float& sumRight) const noexcept
{
    float xL = 0.0f, xR = 0.0f;
    if (sourceDelay.buffer.size() >= 4)
    {
        xL = readFractional (sourceDelay.buffer, sourceDelay.writeIndex, tap.delayLeft);
        xR = readFractional (sourceDelay.buffer, sourceDelay.writeIndex, tap.delayRight);
    }

    sumLeft = sumLeft + xL * level * tap.gainLeft * tap.rearLoss * tapGain;
    sumRight = sumRight + level * xR * tap.gainRight * tap.rearLoss * tapGain;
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
    publishSnapshot (frame.geometry);
}

void BinauralRenderer::completeFrame() noexcept
{
    if (frameInLastRun)
        static_cast<PlacementValues<float>&> (frame) = laneOf (lastRun, movingRunLength - 1);
    frameInLastRun = false;
}

void BinauralRenderer::publishSnapshot (const PlacementGeometry& g) noexcept
{
    snapshot.store ({ g.x, g.y, g.distanceMetres, g.azimuth, g.sourceFacing, g.listenerFacing, g.blur, g.behindListener,
                      g.awayFromListener });
}

void BinauralRenderer::refreshProximityShelf (float shelfDb) noexcept
{
    ++proximityRefreshCount;
    // The same gain gives the same coefficients: rewriting them would change nothing.
    const bool unchanged = sameBits (shelfDb, appliedShelfDb);
    if (proximityCoefficients != nullptr && ! (unchanged && fastPathsEnabled))
    {
        *proximityCoefficients = proximityShelf (sampleRate, decibelsToGain (shelfDb));
        appliedShelfDb = shelfDb;
    }
}

void BinauralRenderer::render (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                               int numSamples, BlockSettings settings) noexcept
{
    const float m = clampLowFirst (settings.mix, 0.0f, 1.0f);
    BlockGains gains;
    // cos (pi / 2) in float is -4.4e-8, not 0: at full mix the dry path is off altogether.
    gains.dry = m >= 1.0f ? 0.0f : std::cos (m * dsp_constants::halfPi);
    gains.wet = std::sin (m * dsp_constants::halfPi);
    gains.output = decibelsToGain (settings.outputDb);

    int j = 0;
    while (j < numSamples)
    {
        if (lastSampleWasSettled && fastPathsEnabled)
        {
            j = renderSettled (inLeft, inRight, outLeft, outRight, j, numSamples, gains);
            if (j >= numSamples)
                break; // still settled: the next block starts where this one left off
            lastSampleWasSettled = false;
        }
        if (fastPathsEnabled && numSamples - j >= movingRunLength)
        {
            j = renderMovingRuns (inLeft, inRight, outLeft, outRight, j, numSamples, gains);
            if (j >= numSamples)
                break;
        }
        renderSample (inLeft, inRight, outLeft, outRight, j, gains);
        ++j;
    }
}

void BinauralRenderer::renderSample (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                     int j, const BlockGains& gains) noexcept
{
    // The smoothers move every sample; what follows from them only when they did.
    const float x = xSmoother.step (loadTarget (targets.sourceX));
    const float y = ySmoother.step (loadTarget (targets.sourceY));
    const float sourceDeg = sourceDirectionSmoother.step (loadTarget (targets.sourceDirection));
    const float listenerDeg = listenerDirectionSmoother.step (loadTarget (targets.listenerDirection));
    const float blur = blurSmoother.step (loadTarget (targets.blur));
    const bool reused = fastPathsEnabled && frame.hasInputs (x, y, sourceDeg, listenerDeg, blur);
    if (reused)
        completeFrame();
    else
        computeFrame (x, y, sourceDeg, listenerDeg, blur);

    const bool trimHeld = renderChainSample (inLeft, inRight, outLeft, outRight, j, frame, gains);
    lastSampleWasSettled = reused && trimHeld;
}

bool BinauralRenderer::renderChainSample (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                          int j, const PlacementValues<float>& f, const BlockGains& gains) noexcept
{
    const float dryL = inLeft[j];
    const float dryR = inRight[j];
    float mono = (finiteOrSilence (dryR) + finiteOrSilence (dryL)) * 0.5f;
    mono = finiteOrSilence (mono); // two huge finite inputs can still sum to infinity

    const auto& cue = f.cues;

    if (j % proximityRefreshInterval == 0)
        refreshProximityShelf (cue.proximityShelfDb);

    writeSample (sourceDelay.buffer, sourceDelay.writeIndex, mono);

    float sumL = 0.0f, sumR = 0.0f;
    for (int i = 0; i < 3; ++i)
        accumulateTap (f.taps[i], cue.level, f.tapGains[i], sumL, sumR);

    // Air and obstruction.
    ears[0].airFilter.coefficient = ears[1].airFilter.coefficient = f.airCoefficient;
    const float aL = ears[0].airFilter.step (sumL);
    const float aR = ears[1].airFilter.step (sumR);

    // Surfaces.
    ears[0].surfaceFilterA.coefficient = ears[1].surfaceFilterA.coefficient = f.surfaceACoefficient;
    ears[0].surfaceFilterB.coefficient = ears[1].surfaceFilterB.coefficient = f.surfaceBCoefficient;
    const float sL = surfaceStage (ears[0], aL, f.surfaceAmount);
    const float sR = surfaceStage (ears[1], aR, f.surfaceAmount);

    // Rear shading.
    rearShadeFilters[0].coefficient = rearShadeFilters[1].coefficient = f.rearShadeCoefficient;
    const float rL = rearShadeFilters[0].step (sL);
    const float rR = rearShadeFilters[1].step (sR);
    const float l3 = rL + (sL - rL) * (1.0f - cue.rearShade);
    const float r3 = rR + (sR - rR) * (1.0f - cue.rearShade);

    // Proximity.
    const float* shelf = proximityCoefficients->getRawCoefficients();
    const float pL = proximityShelves[0].step (shelf, l3);
    const float pR = proximityShelves[1].step (shelf, r3);

    // Diffusion.
    const float oL = diffusionStage (ears[0], pL, f.diffusionAmount);
    const float oR = diffusionStage (ears[1], pR, f.diffusionAmount);

    // Trim, output gain and the limiter, which acts on this very sample.
    const float trimBefore = trimSmoother.value;
    const float t = trimSmoother.step (cue.levelTrim);
    const float k = gains.output * t;
    const float yOut[2] = { oL * k, oR * k };
    for (int c = 0; c < 2; ++c)
    {
        const float target = std::min (0.98f / (std::abs (yOut[c]) + 1e-6f), 1.0f);
        float& g = limiterGains[c];
        const float rate = g > target ? 0.18f : 0.0025f;
        g = (target - g) * rate + g;
    }

    outLeft[j] = gains.wet * (limiterGains[0] * yOut[0]) + dryShare (dryL, gains.dry);
    outRight[j] = (yOut[1] * limiterGains[1]) * gains.wet + dryShare (dryR, gains.dry);

    advanceWriteIndex (sourceDelay.buffer, sourceDelay.writeIndex);
    return sameBits (trimBefore, t);
}
