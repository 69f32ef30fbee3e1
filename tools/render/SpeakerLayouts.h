#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tessaravine
{

// A loudspeaker of a surround bed, where ITU-R BS.2051 puts it: azimuth anticlockwise from the
// front (so +30 is front left), elevation above the ear's plane.
struct Loudspeaker
{
    juce::String label;
    float azimuth = 0.0f, elevation = 0.0f;
    bool isLfe = false;
};

using SpeakerLayout = std::vector<Loudspeaker>;

// The layouts --layout names, each in the order a WAV file's channels are in (its channel-mask
// order): "5.1" is L R C LFE Ls Rs.
std::optional<SpeakerLayout> layoutNamed (const juce::String& name);
juce::StringArray layoutNames();

// What a WAV file's channel mask names, for a file of `channels` channels; empty when the mask
// names no loudspeakers or not one for each channel.
std::optional<SpeakerLayout> layoutOfChannelMask (juce::uint32 mask, int channels);

// Where a loudspeaker at `metres` from the listener stands on the plan, facing the listener.
// The plan has no height: an elevated loudspeaker stands at its azimuth and distance, as if
// lowered to the ears' height.
struct PlanPlace
{
    float x = 0.0f, y = 0.0f, direction = 0.0f; // Source X, Source Y, Source Direction
};
PlanPlace placeOnThePlan (float azimuthDegrees, float metres);
} // namespace tessaravine
