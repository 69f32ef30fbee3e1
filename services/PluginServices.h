#pragma once

// What a plug-in in a host has beside its processor: the user's presets as this instance works with
// them, the head tracker it follows and its place in the scene. Made for one processor, which owns
// it as its Surroundings.

#include "engine/Surroundings.h"
#include "engine/TessaravineAudioProcessor.h"
#include "services/headtracking/HeadTracker.h"
#include "services/presets/PresetLibrary.h"
#include "services/scene/SceneRegistry.h"

#include <memory>

namespace tessaravine
{

class PluginServices final : public Surroundings
{
public:
    struct Options
    {
        bool followHead = true;          // the listener turns with the user's head tracker
        bool shareSceneAcrossProcesses = true; // other processes' windows show this source, and it theirs
        PresetLibrary::LostChangesReport reportLostPresetChanges; // preset changes not written at the end
    };

    PluginServices (TessaravineAudioProcessor& processor, Options options);
    ~PluginServices() override;

    // The services of a processor made by makeTessaravinePlugin; null for a bare processor.
    static PluginServices* of (const TessaravineAudioProcessor& processor) noexcept;

    float headYawDegrees() const noexcept override;
    void trackChanged (const juce::AudioProcessor::TrackProperties& track) override;

    // The user preset library as this instance works with it: its current preset and the changes
    // still waiting to be written outlive the window. Message thread only.
    PresetLibrary& getPresetLibrary() noexcept { return presetLibrary; }
    // The process's head tracker, shared by every instance; null where the head is not followed.
    HeadTracker* getHeadTracker() const noexcept { return headTracker.get(); }
    // This instance in the scene every window draws: its order, its track, the others.
    const SceneRegistry::Membership& getSceneMembership() const noexcept { return sceneMembership; }

private:
    // An edit of this instance's source from another window, made as a gesture of its own.
    void takeEdit (const SourceEdit& edit);

    TessaravineAudioProcessor& processor;
    // Gestures other windows have open, per field: two windows dragging at once make one gesture.
    int openGestures[3] {};
    PresetLibrary presetLibrary;
    std::shared_ptr<HeadTracker> headTracker;
    SceneRegistry::Membership sceneMembership;

    JUCE_DECLARE_NON_COPYABLE (PluginServices)
};
} // namespace tessaravine
