#include "PluginServices.h"

namespace tessaravine
{

namespace
{
SceneRegistry::Values sceneValuesOf (TessaravineAudioProcessor& p)
{
    const auto raw = [&] (const char* id) { return p.parameters.getRawParameterValue (id); };
    return { raw (ParameterIDs::sourceX), raw (ParameterIDs::sourceY), raw (ParameterIDs::sourceDirection),
             raw (ParameterIDs::listenerDirection), raw (ParameterIDs::bypass), &p.isHostBypassed() };
}
} // namespace

PluginServices::PluginServices (TessaravineAudioProcessor& processor, Options options)
    : headTracker (options.followHead ? HeadTracker::shared() : nullptr),
      sceneMembership (sceneValuesOf (processor), options.shareSceneAcrossProcesses)
{
}

PluginServices::~PluginServices() = default;

PluginServices* PluginServices::of (const TessaravineAudioProcessor& processor) noexcept
{
    return dynamic_cast<PluginServices*> (processor.getSurroundings());
}

float PluginServices::headYawDegrees() const noexcept
{
    return headTracker != nullptr ? headTracker->getYawDegrees() : Surroundings::headYawDegrees();
}

void PluginServices::trackChanged (const juce::AudioProcessor::TrackProperties& track)
{
    sceneMembership.setTrack (track.name, track.colour);
}
} // namespace tessaravine
