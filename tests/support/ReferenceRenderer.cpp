/*
 * Renders the binaural output sample by sample as a plain reference for the product's renderer.
 * For each sample the smoothed inputs give a placement, a mono sum enters one shared delay line,
 * and each ear reads three taps from it and runs them through its own filters, diffusers and
 * limiter. State carries over between render calls, so prepare must come first: it sizes the
 * buffers and sets the smoothers. Because results are compared to the bit, even the grouping of
 * float operations matters.
 */
#include "ReferenceRenderer.h"

#include "ReferenceModel.h"

#include <juce_dsp/juce_dsp.h>

using namespace tessaravine;

namespace testing_support
{
namespace
{
float load (const std::atomic<float>* value)
{
    return value->load (std::memory_order_relaxed);
}
} // namespace

float ReferenceRenderer::SecondOrder::step (const float* c, float x)
{
    const float y = (c[0] * x) + s0;
    // This needs the old s1, so s1 is updated last.
    s0 = (c[1] * x) - (c[3] * y) + s1;
    s1 = (c[2] * x) - (c[4] * y);
    return y;
}

float ReferenceRenderer::OnePole::step (float coefficient, float x)
{
    // Moves by a fixed share of the remaining distance: with 0.25, from 0 towards 1, it gives 0.25
    // and then 0.4375.
    state = (x - state) * coefficient + state;
    return state;
}

void ReferenceRenderer::Allpass::prepare (double rate, float delayMs, float feedbackFactor)
{
    buffer.assign (circularBufferLength (rate, RenderChain::diffuserBufferSeconds), 0.0f);
    writeIndex = 0;
    // At 48000 Hz, 1.07 ms is 51.36 samples. The delay is at least one sample because step reads
    // the buffer before writing to it.
    delaySamples = std::max (static_cast<float> (static_cast<double> (delayMs) * rate * 0.001), 1.0f);
    feedback = clampLowFirst (feedbackFactor, 0.05f, 0.72f);
}

float ReferenceRenderer::Allpass::step (float x)
{
    const float d = read (buffer, writeIndex, delaySamples);
    // An impulse of 1 with feedback 0.38 first gives -0.38; when it returns from a whole-sample
    // delay, v is 0.38 and y is 1 - 0.1444 = 0.8556.
    const float v = feedback * d + x;
    const float y = d - feedback * v;
    buffer[static_cast<size_t> (writeIndex)] = v;
    if (++writeIndex >= static_cast<int> (buffer.size()))
        writeIndex = 0;
    return y;
}

float ReferenceRenderer::read (const std::vector<float>& buffer, int writeIndex, float delaySamples)
{
    const auto n = static_cast<int> (buffer.size());
    return readClamped (buffer.data(), n, writeIndex, clampReadDelay (delaySamples, n));
}

// The targets are read through pointers to atomics, so what they point to must outlive the
// renderer.
ReferenceRenderer::ReferenceRenderer (PlacementTargets t) : targets (t) {}

void ReferenceRenderer::prepare (double rate)
{
    sampleRate = rate;
    samplesRendered = 0;
    sourceDelay.assign (circularBufferLength (rate, RenderChain::sourceDelaySeconds), 0.0f);
    writeIndex = 0;

    // The ears differ only in their diffuser delays.
    const float delaysMs[2][2] = { { 1.07f, 3.23f }, { 1.31f, 3.8f } };
    for (int c = 0; c < 2; ++c)
    {
        // Clears the filter states and puts the limiter's gain back to 1.
        ears[c] = {};
        ears[c].allpasses[0].prepare (rate, delaysMs[c][0], 0.38f);
        ears[c].allpasses[1].prepare (rate, delaysMs[c][1], 0.43f);
    }

    const auto position = smoothingCoefficient (rate, 70.0), direction = smoothingCoefficient (rate, 45.0);
    // Starting at the present targets avoids a glide from stale values after a prepare.
    xSmoother = { load (targets.sourceX), position };
    ySmoother = { load (targets.sourceY), position };
    sourceDirectionSmoother = { load (targets.sourceDirection), direction };
    listenerDirectionSmoother = { load (targets.listenerDirection), direction };
    blurSmoother = { load (targets.blur), smoothingCoefficient (rate, 18.0) };
    // The trim starts where the starting placement puts it.
    const auto start = referencePlacement (xSmoother.value, ySmoother.value, sourceDirectionSmoother.value,
                                           listenerDirectionSmoother.value, blurSmoother.value, rate);
    trimSmoother = { start.levelTrim, smoothingCoefficient (rate, 45.0) };
}

void ReferenceRenderer::render (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                int numSamples, BlockSettings settings)
{
    const float m = clampLowFirst (settings.mix, 0.0f, 1.0f);
    // An equal-power blend: at mix 0.5 both gains are about 0.707. At full mix the cosine of a
    // rounded half pi is not exactly zero, so the dry gain is set to zero outright.
    const float dry = m >= 1.0f ? 0.0f : std::cos (m * dsp_constants::halfPi);
    const float wet = std::sin (m * dsp_constants::halfPi);
    const float output = decibelsToGain (settings.outputDb);
    for (int j = 0; j < numSamples; ++j)
        renderSample (inLeft, inRight, outLeft, outRight, j, dry, wet, output);
}

void ReferenceRenderer::renderSample (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int j,
                                      float dryGain, float wetGain, float outputGain)
{
    const float x = xSmoother.step (load (targets.sourceX));
    const float y = ySmoother.step (load (targets.sourceY));
    const float sourceDegrees = sourceDirectionSmoother.step (load (targets.sourceDirection));
    const float listenerDegrees = listenerDirectionSmoother.step (load (targets.listenerDirection));
    const float blur = blurSmoother.step (load (targets.blur));
    const auto f = referencePlacement (x, y, sourceDegrees, listenerDegrees, blur, sampleRate);

    // Both inputs are copied before either output is written, so rendering in place works.
    const float dry[2] = { inLeft[j], inRight[j] };
    using lanes::finiteOrZero;
    // The outer check catches a sum of two finite samples that overflows.
    const float mono = finiteOrZero ((finiteOrZero (dry[1]) + finiteOrZero (dry[0])) * 0.5f);

    // The shelf follows its gain on every 32nd sample of the stream since the prepare.
    if (samplesRendered++ % 32 == 0)
    {
        const juce::dsp::IIR::Coefficients<float> c (juce::dsp::IIR::ArrayCoefficients<float>::makeLowShelf (
            sampleRate, 160.0f, 0.707f, decibelsToGain (f.proximityShelfDb)));
        // The five values are b0, b1, b2, a1, a2, already divided by a0. Both ears share them but
        // keep their own filter state.
        std::copy (c.getRawCoefficients(), c.getRawCoefficients() + 5, shelf.begin());
    }

    // Written before the taps are read, and writeIndex moves on after both ears are done, so both
    // ears' delays count back from this sample.
    sourceDelay[static_cast<size_t> (writeIndex)] = mono;

    const float t = trimSmoother.step (f.levelTrim);
    float out[2];
    for (int c = 0; c < 2; ++c)
    {
        auto& ear = ears[c];
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            const auto& tap = f.taps[i];
            const float delayed = read (sourceDelay, writeIndex, c == 0 ? tap.delayLeft : tap.delayRight);
            // Each product rounds, so regrouping these factors could change the last bits.
            sum = sum + delayed * f.level * (c == 0 ? tap.gainLeft : tap.gainRight) * tap.rearLoss * tap.gain;
        }

        // Air, the surfaces, rear shading, proximity, diffusion.
        const float a = ear.air.step (f.airCoefficient, sum);
        const float sA = ear.surfaceA.step (f.surfaceACoefficient, a);
        const float sB = ear.surfaceB.step (f.surfaceBCoefficient, sA);
        const float s = (sA * 0.58f + sB * 0.42f) * f.surfaceAmount + (1.0f - f.surfaceAmount) * a;
        const float r = ear.rearShade.step (f.rearShadeCoefficient, s);
        // Blends from unshaded s to shaded r: with s 0.6, r 0.2 and rearShade 0.25 the result is
        // 0.5.
        const float p = ear.shelf.step (shelf.data(), r + (s - r) * (1.0f - f.rearShade));
        const float u = ear.allpasses[1].step (ear.allpasses[0].step (p));
        const float diffused = (1.0f - f.diffusionAmount) * p + f.diffusionAmount * u;

        // Trim, output gain and the limiter, which acts on this very sample.
        const float yOut = diffused * (outputGain * t);
        // A level of 2 asks for a gain of about 0.49; quiet samples ask for 1. The small term
        // keeps silence from dividing by zero.
        const float target = std::min (0.98f / (std::abs (yOut) + 1e-6f), 1.0f);
        float& g = ear.limiterGain;
        // The gain falls fast and recovers slowly: from 1 towards 0.49 the first step reaches
        // about 0.908, while the way back covers 0.25 percent of the distance per sample.
        const float next = (target - g) * (g > target ? 0.18f : 0.0025f) + g;
        g = next == g ? target : next; // a step that no longer moves the gain lands on the target

        // At full wet the dry term is left out, since a NaN or infinity in the input times zero
        // would still be NaN.
        out[c] = wetGain * (g * yOut) + (dryGain == 0.0f ? 0.0f : dry[c] * dryGain);
    }
    outLeft[j] = out[0];
    outRight[j] = out[1];

    if (++writeIndex >= static_cast<int> (sourceDelay.size()))
        writeIndex = 0;
}
} // namespace testing_support
