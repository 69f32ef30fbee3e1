#pragma once

// The render in its plainest form, one sample at a time and nothing reused: every
// sample steps the smoothers, computes its whole placement and runs the chain in plain scalar
// code, and the shelf's coefficients are rewritten every 32 samples of a block. The placement
// comes from the oracle's own statement of the model (ReferenceModel.h). The product's renderer
// reuses what it can and works four samples at a time; the oracle test holds the two to the bit.
// Nothing here is built for speed, and nothing of the product's model or chain is called.

#include "renderer/BinauralRenderer.h"

#include <array>
#include <vector>

using namespace tessaravine;

namespace testing_support
{
class ReferenceRenderer
{
public:
    explicit ReferenceRenderer (PlacementTargets targets);

    void prepare (double sampleRate);
    void render (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples,
                 BlockSettings settings);

    // The state of a second-order section in transposed direct form II, stepped as
    // juce::dsp::IIR::Filter steps one: c holds b0, b1, b2, a1, a2.
    struct SecondOrder
    {
        float s0 = 0.0f, s1 = 0.0f;
        float step (const float* c, float x);
    };

private:
    struct OnePole
    {
        float state = 0.0f;
        float step (float coefficient, float x);
    };

    struct Allpass
    {
        std::vector<float> buffer;
        int writeIndex = 0;
        float delaySamples = 1.0f;
        float feedback = 0.45f;
        void prepare (double sampleRate, float delayMs, float feedbackFactor);
        float step (float x);
    };

    struct Ear
    {
        OnePole air, surfaceA, surfaceB, rearShade;
        SecondOrder shelf;
        Allpass allpasses[2];
        float limiterGain = 1.0f;
    };

    void renderSample (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int j, float dryGain,
                       float wetGain, float outputGain);
    static float read (const std::vector<float>& buffer, int writeIndex, float delaySamples);

    PlacementTargets targets;
    double sampleRate = 44100.0;
    std::vector<float> sourceDelay;
    int writeIndex = 0;
    long long samplesRendered = 0;
    Ear ears[2];
    std::array<float, 5> shelf {};
    ParameterSmoother xSmoother, ySmoother, blurSmoother, trimSmoother;
    AngleSmoother sourceDirectionSmoother, listenerDirectionSmoother;
};
} // namespace testing_support
