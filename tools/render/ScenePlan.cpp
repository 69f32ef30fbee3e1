#include "ScenePlan.h"

#include "InputFile.h"
#include "SpeakerLayouts.h"

#include "services/presets/PresetLibrary.h"

#include <cmath>
#include <thread>

namespace tessaravine
{
namespace
{
// The user presets, read once for the whole scene.
class PresetSource
{
public:
    std::variant<juce::ValueTree, UsageError> stateOf (const juce::String& name)
    {
        const auto& file = presets.getFile();
        if (! library)
            library = presets.refresh();
        if (library->problem.isNotEmpty())
            return UsageError { "cannot take preset '" + name + "': the user preset file " + quoted (file) + " "
                                + library->problem };
        const auto index = findPresetIndex (library->presets, name);
        if (index < 0)
            return UsageError { "there is no user preset named '" + name + "' in " + quoted (file)
                                + (file.exists() ? juce::String() : juce::String (" (the file does not exist yet)"))
                                + ": save one from the plug-in window's Preset menu first" };
        return library->presets[static_cast<size_t> (index)].state;
    }

private:
    PresetLibrary presets;
    std::optional<PresetFileContents> library;
};

bool placesTheSource (const SourceSettings& settings)
{
    for (const auto* id : { ParameterIDs::sourceX, ParameterIDs::sourceY, ParameterIDs::sourceDirection })
    {
        if (settings.parameterValues.count (id) != 0)
            return true;
        for (const auto& point : settings.automation)
            if (point.parameterId == id)
                return true;
    }
    return false;
}

std::variant<SpeakerLayout, UsageError> bedLayout (const OpenedInput& input, const SceneSource& source,
                                                   const RenderOptions& options)
{
    const auto channels = static_cast<int> (input.reader->numChannels);
    if (auto fromMask = layoutOfChannelMask (input.channelMask, channels))
        return *fromMask;
    const auto name = source.layout ? source.layout : options.layout;
    if (! name)
        return UsageError { "input file " + quoted (source.file) + " has " + juce::String (channels)
                            + " channels and does not say which loudspeakers they are: give its layout ("
                            + (options.sceneFile ? "\"layout\" in the scene file" : juce::String ("--layout"))
                            + "), one of " + layoutNames().joinIntoString (", ") };
    const auto layout = layoutNamed (*name);
    if (! layout)
        return UsageError { "the layout '" + *name + "' of " + quoted (source.file) + " is not one of "
                            + layoutNames().joinIntoString (", ") };
    if (static_cast<int> (layout->size()) != channels)
        return UsageError { "input file " + quoted (source.file) + " has " + juce::String (channels) + " channels, but the layout "
                            + *name + " has " + juce::String (layout->size()) };
    return *layout;
}
} // namespace

Scene sceneOfOneFile (const RenderOptions& options)
{
    SceneSource source;
    source.name = options.input.getFileNameWithoutExtension();
    source.file = options.input;
    source.settings.presetName = options.presetName;
    source.settings.parameterValues = options.parameterValues;
    source.settings.automation = options.automation;
    Scene scene;
    scene.sources.push_back (source);
    return scene;
}

std::variant<PlannedRender, UsageError> planRender (const RenderOptions& options)
{
    Scene scene;
    if (options.sceneFile)
    {
        auto read = readSceneFile (*options.sceneFile);
        if (auto* error = std::get_if<UsageError> (&read))
            return *error;
        scene = std::move (std::get<Scene> (read));
    }
    else
        scene = sceneOfOneFile (options);

    PlannedRender planned;
    auto& plan = planned.plan;
    plan.blockSize = options.blockSize;
    plan.keepLength = options.keepInputLength;
    plan.threads = options.threads > 0 ? options.threads : static_cast<int> (std::max (1u, std::thread::hardware_concurrency()));

    PresetSource presets;
    for (const auto& source : scene.sources)
    {
        auto opened = openInput (source.file);
        if (auto* error = std::get_if<UsageError> (&opened))
            return *error;
        const auto input = std::get<OpenedInput> (opened);
        const auto& reader = *input.reader;
        if (plan.inputs.empty())
            plan.sampleRate = reader.sampleRate;
        else if (reader.sampleRate != plan.sampleRate)
            return UsageError { "input file " + quoted (source.file) + " has a sample rate of " + juce::String (reader.sampleRate)
                                + " Hz, the scene's first file " + juce::String (plan.sampleRate)
                                + " Hz: every file of a scene must have the same rate" };

        SourceSetup setup;
        setup.sampleRate = plan.sampleRate;
        setup.blockSize = options.blockSize;
        setup.orbit = options.orbit;
        if (source.settings.presetName)
        {
            auto state = presets.stateOf (*source.settings.presetName);
            if (auto* error = std::get_if<UsageError> (&state))
                return *error;
            setup.presetState = std::get<juce::ValueTree> (state);
        }
        setup.parameterValues = source.settings.parameterValues;
        setup.automation = source.settings.automation;
        if (scene.listenerDirection)
            setup.parameterValues[ParameterIDs::listenerDirection] = *scene.listenerDirection;
        if (! scene.listenerAutomation.empty())
        {
            setup.automation.insert (setup.automation.end(), scene.listenerAutomation.begin(), scene.listenerAutomation.end());
            std::stable_sort (setup.automation.begin(), setup.automation.end(),
                              [] (const AutomationPoint& a, const AutomationPoint& b) { return a.seconds < b.seconds; });
        }

        MixInput mixInput;
        mixInput.lengthInFrames = reader.lengthInSamples;
        mixInput.numChannels = static_cast<int> (reader.numChannels);
        mixInput.startSample = std::llround (source.startSeconds * plan.sampleRate);
        mixInput.pull = [input, name = quoted (source.file)] (juce::AudioBuffer<float>& block, juce::int64 start) {
            return input.read (block, start, name);
        };
        const auto inputIndex = plan.inputs.size();
        plan.inputs.push_back (mixInput);
        planned.inputFiles.push_back (source.file);
        const auto gain = juce::Decibels::decibelsToGain (static_cast<float> (source.gainDecibels), -1000.0f);

        if (mixInput.numChannels <= 2)
        {
            setup.inputChannels = mixInput.numChannels;
            plan.sources.push_back ({ source.name, inputIndex, 0, gain, false, setup });
            continue;
        }

        // A bed: each loudspeaker is a source of its own, where it stands, facing the listener.
        auto layout = bedLayout (input, source, options);
        if (auto* error = std::get_if<UsageError> (&layout))
            return *error;
        if (placesTheSource (source.settings) || options.orbit)
            return UsageError { "input file " + quoted (source.file) + " is a surround bed, whose loudspeakers stand at their "
                                "own places: it takes no Source X, Source Y or Source Direction, set or automated, and no orbit" };
        const auto& speakers = std::get<SpeakerLayout> (layout);
        for (int channel = 0; channel < static_cast<int> (speakers.size()); ++channel)
        {
            const auto& speaker = speakers[static_cast<size_t> (channel)];
            const auto name = source.name + " " + speaker.label;
            if (speaker.isLfe)
            {
                if (options.lfeDecibels)
                    plan.sources.push_back ({ name, inputIndex, channel,
                                              gain * juce::Decibels::decibelsToGain (static_cast<float> (*options.lfeDecibels), -1000.0f),
                                              true, setup });
                else
                    planned.leftOut.add ("the LFE channel of " + quoted (source.file) + " (mix it in with --lfe DB)");
                continue;
            }
            auto speakerSetup = setup;
            speakerSetup.inputChannels = 1;
            speakerSetup.orbit.reset();
            const auto place = placeOnThePlan (speaker.azimuth, static_cast<float> (options.speakerDistanceMetres));
            speakerSetup.parameterValues[ParameterIDs::sourceX] = place.x;
            speakerSetup.parameterValues[ParameterIDs::sourceY] = place.y;
            speakerSetup.parameterValues[ParameterIDs::sourceDirection] = place.direction;
            plan.sources.push_back ({ name, inputIndex, channel, gain, false, speakerSetup });
        }
    }
    if (plan.sources.empty())
        return UsageError { "there is nothing to render: " + planned.leftOut.joinIntoString ("; ") };
    return planned;
}
} // namespace tessaravine
