/*
 * Turns the render options into a PlannedRender: the inputs to read, and the mix sources with
 * their channel, gain and plug-in setup. planRender takes its Scene from a scene file or wraps the
 * single input as one, then opens each file and builds a base setup for it. An ADM that describes
 * the tracks gives a source per track, a file of one or two channels a single source, and a wider
 * file a source per loudspeaker, less any LFE left out. The first file fixes the sample rate that
 * sample positions are computed with. The first error is returned in place of a plan.
 */
#include "ScenePlan.h"

#include "AdmDocument.h"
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
    // The first call reads the preset file and later calls reuse that result, a failed read
    // included, so every source sees the same presets even if the file changes meanwhile.
    std::variant<juce::ValueTree, UsageError> stateOf (const juce::String& name)
    {
        const auto& file = presets.getFile();
        if (! library)
            library = presets.refresh();
        if (library->problem.isNotEmpty())
            return UsageError { "cannot take preset '" + name + "': the user preset file " + quoted (file) + " "
                                + library->problem };
        const auto index = findPresetIndex (library->presets, name);
        // A file that does not exist yet gets an extra remark, because the user may simply never
        // have saved a preset.
        if (index < 0)
            return UsageError { "there is no user preset named '" + name + "' in " + quoted (file)
                                + (file.exists() ? juce::String() : juce::String (" (the file does not exist yet)"))
                                + ": save one from the plug-in window's Preset menu first" };
        // Copies of a juce::ValueTree refer to the same data. Sources that name one preset
        // therefore share its tree, and a change made through one would show in all of them.
        return library->presets[static_cast<size_t> (index)].state;
    }

private:
    PresetLibrary presets;
    // Empty until a source asks for a preset, so a scene without presets does not read the file.
    std::optional<PresetFileContents> library;
};

// Fills the fields common to all kinds of source. Gains over time and a second channel are added
// by the caller where it needs them.
MixSource mixSource (const juce::String& name, size_t input, int channel, float gain, bool direct, const SourceSetup& setup)
{
    MixSource source;
    source.name = name;
    source.input = input;
    source.firstChannel = channel;
    source.gain = gain;
    source.direct = direct;
    source.setup = setup;
    return source;
}

// True when a set value or an automation point touches the source's place or direction. Files
// whose tracks have places of their own refuse such settings, which would compete with what
// standAt writes. A place held in a preset is not looked at: parameter values are applied after
// the preset, so standAt's win.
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

// Finds which loudspeaker each channel feeds. The file's own channel mask comes first, then the
// scene's "layout" for this source, then the one from the command line. A named layout must have
// exactly as many loudspeakers as the file has channels, since planRender pairs them by index.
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

// The times, in the mix, at which an ADM object's path is sampled while it moves: the plug-in
// follows straight lines between them, so a turn around the listener is an arc of short chords.
constexpr double pathStepSeconds = 0.01;

// One corner of an object's path. The time is in seconds from the start of the file, not of the
// mix; automatePath and addAdmSources add the file's start later.
struct PathPoint
{
    double seconds;
    adm::Position position;
    double gain;
};

// The point a fraction `along` of the way, 0 being `from` and 1 being `to`.
adm::Position between (const adm::Position& from, const adm::Position& to, double along)
{
    const auto mix = [along] (double a, double b) { return a + (b - a) * along; };
    auto p = to;
    // Polar and cartesian coordinates cannot be mixed number by number. When the two ends differ
    // in kind the result is `to` for any fraction, so the object goes to its new place without
    // passing points between.
    if (from.cartesian == to.cartesian)
    {
        p.azimuth = mix (from.azimuth, to.azimuth);
        p.elevation = mix (from.elevation, to.elevation);
        p.distance = mix (from.distance, to.distance);
        p.x = mix (from.x, to.x);
        p.y = mix (from.y, to.y);
        p.z = mix (from.z, to.z);
    }
    return p;
}

// An object's path as BS.2127 moves it: each block from the last one's place to its own over its
// interpolation time (the whole block unless it jumps), then held; the first block is where the
// object starts. Gains move with the places.
std::vector<PathPoint> objectPath (const adm::Track& track, double fileSeconds)
{
    std::vector<PathPoint> path;
    const auto& blocks = track.blocks;
    // An object without a duration lasts until the file ends.
    const auto objectEnd = track.start + track.duration.value_or (fileSeconds - track.start);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto& block = blocks[i];
        const auto start = track.start + block.start;
        if (i == 0)
        {
            path.push_back ({ start, block.position, block.gain });
            continue;
        }
        // A block without a duration runs to the start of the next one, and the last block to the
        // end of the object.
        const auto end = block.duration ? start + *block.duration
                                        : (i + 1 < blocks.size() ? track.start + blocks[i + 1].start : objectEnd);
        // A negative interpolation time stands for the whole block, and 0 for a jump. A block
        // whose end lies before its start counts as having no length.
        const auto length = block.interpolation < 0.0 ? std::max (0.0, end - start) : block.interpolation;
        const auto from = path.back(); // a copy: the pushes below may move the path
        // Holds the previous place and gain until this block begins. Without this point the
        // straight line would start at the end of the previous movement, and the object would
        // drift early.
        path.push_back ({ start, from.position, from.gain });
        // Rounding up keeps each chord at or below the step: a movement of 0.025 s takes 3 steps
        // of about 0.0083 s.
        const auto steps = length > 0.0 ? std::max (1, static_cast<int> (std::ceil (length / pathStepSeconds))) : 0;
        const bool still = from.position.cartesian == block.position.cartesian && from.position.azimuth == block.position.azimuth
                        && from.position.distance == block.position.distance && from.position.x == block.position.x
                        && from.position.y == block.position.y && from.position.z == block.position.z;
        // One segment carries a linear gain change as well as many would. Taking the smaller
        // number leaves a jump at 0 steps.
        const int drawn = still ? std::min (steps, 1) : steps;
        // Copied because the loop's pushes may move the vector's storage, and because each
        // fraction is measured from the block's start: measuring from the latest point would bend
        // the line.
        const auto origin = path.back();
        for (int k = 1; k <= drawn; ++k)
        {
            const auto along = static_cast<double> (k) / drawn;
            path.push_back ({ start + length * along, between (origin.position, block.position, along),
                              origin.gain + (block.gain - origin.gain) * along });
        }
        // A jump: with the held point pushed above there are now two points at the same time, the
        // old place and the new one.
        if (drawn == 0)
            path.push_back ({ start, block.position, block.gain });
    }
    return path;
}

// Where an ADM position stands on the plan, the reference distance being `speakerMetres`.
PlanPlace placeOf (const adm::Position& position, double speakerMetres)
{
    // Scales the ADM's relative distance to metres: with the reference at 2 m, a distance of 0.5
    // on the plan stands 1 m from the listener.
    return placeOnThePlan (static_cast<float> (position.azimuthOnThePlan()),
                           static_cast<float> (position.distanceOnThePlan() * speakerMetres));
}

// The source set to stand there, facing the listener.
void standAt (const PlanPlace& place, SourceSetup& setup)
{
    setup.parameterValues[ParameterIDs::sourceX] = place.x;
    setup.parameterValues[ParameterIDs::sourceY] = place.y;
    setup.parameterValues[ParameterIDs::sourceDirection] = place.direction;
}

// The gain --lfe asks for; the LFE is not rendered without it.
float lfeGainOf (const RenderOptions& options)
{
    // The option must be given, as it is dereferenced unchecked; both callers test it first. The
    // floor of -1000 dB replaces JUCE's default of -100 dB, at and below which the gain would be
    // exactly 0.
    return juce::Decibels::decibelsToGain (static_cast<float> (*options.lfeDecibels), -1000.0f);
}

void addPoint (std::vector<AutomationPoint>& points, double seconds, const char* id, float value)
{
    points.push_back ({ seconds, id, value });
}

// The path as the plug-in's automation: Source X, Source Y and a Source Direction facing the
// listener, which steps from one side of 180 degrees to the other where it crosses it.
void automatePath (const std::vector<PathPoint>& path, double speakerMetres, double fileStartSeconds, SourceSetup& setup)
{
    // Time and direction of the previous point, empty for the first, which has nothing to cross
    // from.
    std::optional<std::pair<double, float>> lastDirection;
    for (const auto& point : path)
    {
        const auto place = placeOf (point.position, speakerMetres);
        // The fixed values match the first point, so the source already stands there before its
        // automation begins.
        if (&point == &path.front())
            standAt (place, setup);
        const auto seconds = fileStartSeconds + point.seconds;
        addPoint (setup.automation, seconds, ParameterIDs::sourceX, place.x);
        addPoint (setup.automation, seconds, ParameterIDs::sourceY, place.y);
        // Two directions more than 180 degrees apart are nearer to each other across the 180 edge.
        // A straight line between the numbers would swing the source the long way round through 0.
        if (lastDirection && std::abs (place.direction - lastDirection->second) > 180.0f)
        {
            const auto [t0, d0] = *lastDirection;
            // Adds or takes a full turn so that the step becomes the short one. Going from 170 at
            // 1.0 s to -170 at 1.1 s, the target unwraps to 190 and the edge is 180.
            const auto unwrapped = place.direction + (place.direction < d0 ? 360.0f : -360.0f);
            const auto edge = unwrapped > d0 ? 180.0f : -180.0f;
            // The moment the straight line meets the edge. In that example 10 of the 20 degrees
            // are covered there, so the crossing is at 1.05 s.
            const auto crossing = t0 + (seconds - t0) * (edge - d0) / (unwrapped - d0);
            // Two points at the same time make the step, here 180 and then -180. Their order
            // matters, and later sorting must keep it.
            addPoint (setup.automation, crossing, ParameterIDs::sourceDirection, edge);
            addPoint (setup.automation, crossing, ParameterIDs::sourceDirection, -edge);
        }
        addPoint (setup.automation, seconds, ParameterIDs::sourceDirection, place.direction);
        lastDirection = { seconds, place.direction };
    }
}

// Gains over the file: silent outside the object's time, and its blocks' gains within it.
std::vector<GainPoint> gainsOf (const adm::Track& track, const std::vector<PathPoint>& path, double rate, juce::int64 fileFrames)
{
    // Rounds to the nearest frame of the file; addAdmSources moves the points into the mix
    // afterwards.
    const auto sampleOf = [rate] (double seconds) { return static_cast<juce::int64> (std::llround (seconds * rate)); };
    const auto first = sampleOf (track.start);
    const auto last = track.duration ? sampleOf (track.start + *track.duration) : fileFrames;
    std::vector<GainPoint> gains;
    if (first > 0)
        gains.push_back ({ first, 0.0f });
    bool varies = first > 0 || last < fileFrames;
    for (const auto& point : path)
    {
        // Clamping keeps a block that starts before its object or runs past its end inside the
        // object's time, so the points stay between the two silences.
        gains.push_back ({ std::clamp (sampleOf (point.seconds), first, last), static_cast<float> (point.gain) });
        varies = varies || point.gain != 1.0;
    }
    if (gains.empty() || gains.back().sample < first)
        gains.push_back ({ first, 1.0f });
    if (last < fileFrames)
    {
        // Holds the last gain up to the end, then steps to silence. At 48000 Hz, an object from 1
        // s to 3 s in a 5 s file with one block of gain 1 gives 0 and 1 at frame 48000, then 1 and
        // 0 at frame 144000.
        gains.push_back ({ last, gains.back().gain });
        gains.push_back ({ last, 0.0f });
    }
    // An object that fills the whole file at gain 1 gets an empty list, as there is nothing to
    // change.
    return varies ? gains : std::vector<GainPoint> {};
}

// An ADM file's programme: each of its tracks a source of its own.
std::optional<UsageError> addAdmSources (const OpenedInput& input, const SceneSource& source, const RenderOptions& options,
                                         const SourceSetup& base, size_t inputIndex, float gain, PlannedRender& planned)
{
    // Appends to `planned` and returns nothing on success. The input must already be in
    // plan.inputs, because its start is read from there through inputIndex.
    adm::Options admOptions;
    admOptions.programmeId = options.programme;
    admOptions.fileChannels = static_cast<int> (input.reader->numChannels);
    admOptions.skipUnsupported = options.skipUnsupported;
    auto read = adm::readProgramme (*input.adm, admOptions);
    if (auto* fault = std::get_if<adm::Fault> (&read))
        return UsageError { "the ADM of input file " + quoted (source.file) + ": " + fault->problem };
    const auto& programme = std::get<adm::Programme> (read);
    // The programme decides where each track stands, so settings that place or circle the source
    // are refused and not quietly overwritten.
    if (placesTheSource (source.settings) || options.orbit)
        return UsageError { "input file " + quoted (source.file) + " has an ADM, whose objects and loudspeakers have their own "
                            "places: it takes no Source X, Source Y or Source Direction, set or automated, and no orbit" };
    for (const auto& part : programme.leftOut)
        planned.leftOut.add (part);

    auto& plan = planned.plan;
    const auto rate = plan.sampleRate;
    const auto fileFrames = input.reader->lengthInSamples;
    const auto fileStart = plan.inputs[inputIndex].startSample; // in the mix
    const auto fileSeconds = static_cast<double> (fileFrames) / rate;
    for (const auto& track : programme.tracks)
    {
        // The track's own gain multiplies the gain given to the file. The copy of the base setup
        // brings along the preset, the values and the listener's automation.
        auto placed = mixSource (track.name, inputIndex, track.channel, gain * static_cast<float> (track.gain), false, base);
        placed.setup.inputChannels = 1;
        placed.setup.orbit.reset();

        auto path = track.blocks.empty() ? std::vector<PathPoint> {} : objectPath (track, fileSeconds);
        if (track.kind != adm::Kind::objects && ! path.empty())
            path.resize (1); // a loudspeaker stays where it is
        if (track.kind == adm::Kind::objects || track.kind == adm::Kind::directSpeakers)
            placed.gains = gainsOf (track, path, rate, fileFrames);

        if (track.kind == adm::Kind::binaural)
        {
            // Binaural tracks go into the mix direct, as a pair of channels, and are given no
            // place on the plan.
            placed.direct = true;
            placed.setup.inputChannels = 2;
            placed.secondChannel = track.secondChannel;
            placed.gains = gainsOf (track, {}, rate, fileFrames);
        }
        else if (track.isLfe)
        {
            // Noted among what is left out, so that the user can be told of it, and then skipped
            // before any source is added.
            if (! options.lfeDecibels)
            {
                planned.leftOut.add ("the LFE channel '" + track.name + "' of " + quoted (source.file) + " (mix it in with --lfe DB)");
                continue;
            }
            placed.direct = true;
            placed.gain *= lfeGainOf (options);
        }
        else if (path.size() == 1)
        {
            // Standing still: set where it stands, as a loudspeaker of a bed is.
            standAt (placeOf (path[0].position, options.speakerDistanceMetres), placed.setup);
        }
        else
        {
            // The path's times count from the start of the file, so the file's start in the mix is
            // handed over in seconds to be added to them.
            automatePath (path, options.speakerDistanceMetres, static_cast<double> (fileStart) / rate, placed.setup);
            // The path was appended after the points the base setup already had, such as the
            // listener's, so the whole list has to be put in time order again.
            sortByTime (placed.setup.automation);
        }
        // The same shift for the gains, in samples: a file that starts at 2 s in a 48000 Hz mix
        // moves them by 96000.
        for (auto& point : placed.gains)
            point.sample += fileStart;
        plan.sources.push_back (std::move (placed));
    }
    return std::nullopt;
}
} // namespace

// Lets a single input go through the same planning as a scene. The start, gain and layout keep
// their defaults, so a bed's layout comes from the command line through bedLayout.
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

// With a scene file, the command line's preset, parameter values and automation are not used,
// since only sceneOfOneFile copies them. Orbit, loudspeaker distance, LFE level, ADM choices and
// the fallback layout still apply to every source.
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
    // hardware_concurrency() may return 0 when the number of cores is unknown, so at least one
    // thread is used.
    plan.threads = options.threads > 0 ? options.threads : static_cast<int> (std::max (1u, std::thread::hardware_concurrency()));

    // Lives outside the loop so that the preset file is read at most once per scene.
    PresetSource presets;
    for (const auto& source : scene.sources)
    {
        auto opened = openInput (source.file);
        if (auto* error = std::get_if<UsageError> (&opened))
            return *error;
        const auto input = std::get<OpenedInput> (opened);
        const auto& reader = *input.reader;
        // The list of inputs is empty only for the first file, which sets the rate. Nothing here
        // resamples, so a file with another rate is refused.
        if (plan.inputs.empty())
            plan.sampleRate = reader.sampleRate;
        else if (reader.sampleRate != plan.sampleRate)
            return UsageError { "input file " + quoted (source.file) + " has a sample rate of " + juce::String (reader.sampleRate)
                                + " Hz, the scene's first file " + juce::String (plan.sampleRate)
                                + " Hz: every file of a scene must have the same rate" };

        // The base setup for everything in this file. Tracks and loudspeakers work on copies, so a
        // place given to one does not reach the next.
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
        // Replaces any listener direction among the source's values. For a single input the scene
        // has none, and one given on the command line stays.
        if (scene.listenerDirection)
            setup.parameterValues[ParameterIDs::listenerDirection] = *scene.listenerDirection;
        if (! scene.listenerAutomation.empty())
        {
            // Every source gets the same listener points, so the listener turns alike for all of
            // them. They are appended out of order, hence the sort.
            setup.automation.insert (setup.automation.end(), scene.listenerAutomation.begin(), scene.listenerAutomation.end());
            sortByTime (setup.automation);
        }

        MixInput mixInput;
        mixInput.lengthInFrames = reader.lengthInSamples;
        mixInput.numChannels = static_cast<int> (reader.numChannels);
        // Start times become whole frames: 1.5 s at 44100 Hz is frame 66150.
        mixInput.startSample = std::llround (source.startSeconds * plan.sampleRate);
        // The callback is called after this loop turn has ended, so it holds its own copies of the
        // opened input and of the name for messages.
        mixInput.pull = [input, name = quoted (source.file)] (juce::AudioBuffer<float>& block, juce::int64 start) {
            return input.read (block, start, name);
        };
        // Taken before the push, so it is the index this input is about to get; the sources refer
        // to their input by it.
        const auto inputIndex = plan.inputs.size();
        plan.inputs.push_back (mixInput);
        planned.inputFiles.push_back (source.file);
        // With the floor at -1000 dB, the lowest gain a scene allows, -144 dB, still gives a tiny
        // gain and not 0.
        const auto gain = juce::Decibels::decibelsToGain (static_cast<float> (source.gainDecibels), -1000.0f);

        // An ADM that does not describe the tracks is passed over, and the file is then handled by
        // its number of channels.
        if (input.adm && input.adm->describesTheTracks())
        {
            if (auto error = addAdmSources (input, source, options, setup, inputIndex, gain, planned))
                return *error;
            continue;
        }
        // Mono and stereo files stay one source with all their channels. This is the one kind of
        // input that may have an orbit or a place set by the user.
        if (mixInput.numChannels <= 2)
        {
            setup.inputChannels = mixInput.numChannels;
            plan.sources.push_back (mixSource (source.name, inputIndex, 0, gain, false, setup));
            continue;
        }

        // A bed: each loudspeaker is a source of its own, where it stands, facing the listener.
        auto layout = bedLayout (input, source, options);
        if (auto* error = std::get_if<UsageError> (&layout))
            return *error;
        // Tested on the user's settings, before standAt writes the loudspeakers' places into the
        // copies.
        if (placesTheSource (source.settings) || options.orbit)
            return UsageError { "input file " + quoted (source.file) + " is a surround bed, whose loudspeakers stand at their "
                                "own places: it takes no Source X, Source Y or Source Direction, set or automated, and no orbit" };
        const auto& speakers = std::get<SpeakerLayout> (layout);
        // The layout lists its loudspeakers in the order of the file's channels, so one index
        // serves both.
        for (int channel = 0; channel < static_cast<int> (speakers.size()); ++channel)
        {
            const auto& speaker = speakers[static_cast<size_t> (channel)];
            const auto name = source.name + " " + speaker.label;
            if (speaker.isLfe)
            {
                // The LFE goes into the mix direct at the asked level times the file's gain, and
                // gets no place on the plan.
                if (options.lfeDecibels)
                    plan.sources.push_back (mixSource (name, inputIndex, channel,
                                                       gain * lfeGainOf (options),
                                                       true, setup));
                else
                    planned.leftOut.add ("the LFE channel of " + quoted (source.file) + " (mix it in with --lfe DB)");
                continue;
            }
            auto speakerSetup = setup;
            speakerSetup.inputChannels = 1;
            speakerSetup.orbit.reset();
            // Only the azimuth comes from the layout; all loudspeakers stand at the same distance
            // from the listener.
            standAt (placeOnThePlan (speaker.azimuth, static_cast<float> (options.speakerDistanceMetres)), speakerSetup);
            plan.sources.push_back (mixSource (name, inputIndex, channel, gain, false, speakerSetup));
        }
    }
    // Reached when everything was left out, for example a programme whose one track is an LFE with
    // no level given. The message lists what was left out, so the user sees why nothing remains.
    if (plan.sources.empty())
        return UsageError { "there is nothing to render: " + planned.leftOut.joinIntoString ("; ") };
    return planned;
}
} // namespace tessaravine
