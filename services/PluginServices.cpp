/*
 * Connects one processor to what surrounds it: the preset library, the process's head tracker and
 * its membership in the scene. Values go out as pointers to the processor's parameters and flags,
 * while edits from other windows come back through takeEdit, which turns them into parameter
 * gestures and writes. Head yaw and track changes are simply passed along.
 */
#include "PluginServices.h"

#include "renderer/Primitives.h"

#include <cmath>

namespace tessaravine
{

namespace
{
// Hands out pointers to live values, not copies, so whoever keeps the result needs the processor
// to outlive it.
SceneRegistry::Values sceneValuesOf (TessaravineAudioProcessor& p)
{
    const auto raw = [&] (const char* id) { return p.parameters.getRawParameterValue (id); };
    return { raw (ParameterIDs::sourceX), raw (ParameterIDs::sourceY), raw (ParameterIDs::sourceDirection),
             raw (ParameterIDs::listenerDirection), raw (ParameterIDs::bypass), &p.hostBypassedFlag(), &p.listenerLinkedFlag() };
}
} // namespace

// sceneMembership is declared last, so it is built last and destroyed first: its callback captures
// this, and takeEdit needs the processor and the gesture counts to exist.
PluginServices::PluginServices (TessaravineAudioProcessor& p, Options options)
    : processor (p),
      presetLibrary (getPresetFile(), std::move (options.reportLostPresetChanges)),
      headTracker (options.followHead ? HeadTracker::shared() : nullptr),
      sceneMembership (sceneValuesOf (p), options.shareSceneAcrossProcesses, [this] (const SourceEdit& e) { takeEdit (e); })
{
}

void PluginServices::takeEdit (const SourceEdit& edit)
{
    struct Field
    {
        SourceEdit::Fields field;
        std::optional<Parameter> parameters[2]; // the second may be none
    };
    const Field fields[] = { { SourceEdit::position, { Parameter::sourceX, Parameter::sourceY } },
                             { SourceEdit::sourceDirection, { Parameter::sourceDirection, std::nullopt } },
                             { SourceEdit::listenerDirection, { Parameter::listenerDirection, std::nullopt } } };
    const auto& access = processor.parameterAccess;
    for (size_t f = 0; f < std::size (fields); ++f)
    {
        if ((edit.fields & fields[f].field) == 0)
            continue;
        // With two windows dragging, the first begin finds 0 and opens the gesture, the second
        // finds 1 and only counts. The first end finds 2 and does nothing, the last finds 1 and
        // closes it.
        auto& open = openGestures[f];
        for (const auto& parameter : fields[f].parameters)
        {
            if (! parameter)
                continue;
            switch (edit.step)
            {
                case SourceEdit::Step::begin:
                    if (open == 0)
                        access.beginGesture (*parameter);
                    break;
                case SourceEdit::Step::end:
                    if (open == 1)
                        access.endGesture (*parameter);
                    break;
                case SourceEdit::Step::change:
                {
                    // Within the parameter's range, whatever the window asked for.
                    const auto value = *parameter == Parameter::sourceX           ? edit.x
                                     : *parameter == Parameter::sourceY           ? edit.y
                                     : *parameter == Parameter::listenerDirection ? wrapDegrees (edit.listenerDegrees)
                                                                                  : wrapDegrees (edit.sourceDegrees);
                    // A NaN or infinite value is dropped for this parameter alone; the edit's
                    // other values are still written.
                    if (std::isfinite (value))
                        access.write (*parameter, value);
                    break;
                }
            }
        }
        // Counted after the loop so that sourceX and sourceY meet the same count; counting inside
        // it would begin or end only the first. A stray end leaves the count at 0.
        if (edit.step == SourceEdit::Step::begin)
            ++open;
        else if (edit.step == SourceEdit::Step::end && open > 0)
            --open;
    }
}

PluginServices::~PluginServices() = default;

PluginServices* PluginServices::of (const TessaravineAudioProcessor& processor) noexcept
{
    // The cast also gives null when the processor has no surroundings or has another kind.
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
