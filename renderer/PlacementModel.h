#pragma once

// From smoothed placement parameters to where the source is (geometry) and to what the render
// chain does about it (cues).

#include "Primitives.h"

struct PlacementGeometry
{
    float x = 0.0f;
    float y = 0.0f;
    float distanceMetres = 0.035f;
    float azimuth = 0.0f;
    float sourceFacing = 0.0f;
    float listenerFacing = 0.0f;
    float towardListener = 1.0f;
    float awayFromListener = 0.0f;
    float behindListener = 0.0f;
    float blur = 0.0f;
    float distanceNorm = 0.0f;
};

struct PlacementCues
{
    float delaySamples = 0.0f;
    float level = 1.0f;
    float airCutoffHz = 20000.0f;
    float surfaceAmount = 0.0f;
    float surfaceCutoffHz = 16000.0f;
    float rearShade = 0.0f;
    float proximityShelfDb = 0.0f;
    float levelTrim = 1.0f;
};

// Air absorption at 10 kHz in dB per metre: ISO 9613-1 at 20 degrees C, 101.325 kPa, 60 % relative
// humidity. About 0.019887.
float airAbsorptionDbPerMetre() noexcept;

// The geometry of already smoothed values (positions, headings in degrees, blur).
PlacementGeometry placementGeometry (float x, float y, float sourceDegrees, float listenerDegrees, float blur) noexcept;

PlacementCues placementCues (const PlacementGeometry& geometry, double sampleRate) noexcept;

// How one binaural tap reads the source delay line for each ear.
struct TapReading
{
    float delayLeft = 0.0f;
    float delayRight = 0.0f;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    float rearLoss = 1.0f;
};

TapReading binauralTap (float azimuth, float distanceMetres, float delaySamples, float angleOffset, float extraDelay,
                        double sampleRate) noexcept;

// The direct sound and the two side images: their angle offset, extra delay and gain.
struct TapLayout
{
    struct Tap
    {
        float angleOffset;
        float extraDelay;
        float gain;
    };

    float spread = 0.0f;
    float distanceShape = 0.0f; // distanceNorm^0.72, reused by the diffuser
    Tap taps[3] {};
};

TapLayout tapLayout (const PlacementGeometry& geometry, double sampleRate) noexcept;
