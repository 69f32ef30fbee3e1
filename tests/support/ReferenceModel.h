#pragma once

// The placement model as the reference renderer computes it: the geometry, the cues, the three
// taps and the chain's filter settings of one sample, written out once more, plainly and in scalar
// code, from the model's formulas. It shares no formula with the product's model (only the math
// functions it rounds with and the one-pole coefficient rule of the primitives), so a constant
// changed on one side alone shows in the oracle test.

namespace testing_support
{
struct ReferencePlacement
{
    struct Tap
    {
        float delayLeft, delayRight, gainLeft, gainRight, rearLoss, gain;
    };

    Tap taps[3];
    float level, rearShade, proximityShelfDb, levelTrim;
    float airCoefficient, surfaceACoefficient, surfaceBCoefficient, rearShadeCoefficient;
    float surfaceAmount, diffusionAmount;
};

// From the five smoothed inputs: position, headings in degrees, blur.
ReferencePlacement referencePlacement (float x, float y, float sourceDegrees, float listenerDegrees, float blur,
                                       double sampleRate);
} // namespace testing_support
