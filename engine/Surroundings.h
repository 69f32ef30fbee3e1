#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>

namespace tessaravine
{

// What the processor takes from outside itself. Offline (the render tool, the tests of the sound)
// there is nothing: a head never turns and no track is named. In a host, the plug-in's services
// answer (services/PluginServices.h).
class Surroundings
{
public:
    virtual ~Surroundings() = default;

    // The tracked head's turn to the left in degrees, in [-180, 180]; NaN while no head is
    // tracked. Audio thread: lock-free.
    virtual float headYawDegrees() const noexcept { return std::numeric_limits<float>::quiet_NaN(); }

    // The host named or coloured the instance's track. Message thread.
    virtual void trackChanged (const juce::AudioProcessor::TrackProperties&) {}
};
} // namespace tessaravine
