/*
 * Turns the command line into RenderOptions, or into the one UsageError that explains why it
 * cannot. A single pass from left to right checks each option's value as it is met and collects
 * everything else as file names; rules that involve several options are checked after the pass,
 * because options may come in any order. Automation files are read and sorted during that pass,
 * through the same number parser the options use. The help text stands at the end and repeats many
 * of the limits checked here, so a changed limit has to be changed in both places.
 */
#include "RenderOptions.h"

#include "SpeakerLayouts.h"

#include "engine/ParameterTable.h"
#include "renderer/PlacementModel.h"
#include "services/files/RegularFileReader.h"

#include <cerrno>
#include <cstdlib>
#include <variant>

namespace tessaravine
{
namespace
{
// Far more lines than any real automation; a larger file is a mistake.
constexpr juce::int64 largestAutomationFile = 16 * 1024 * 1024;
} // namespace

// Accepts text only when all of it is one finite number: " 1.5 " gives 1.5, while "1.5x", "nan",
// "inf" and an empty text give nothing. Callers check the range themselves.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    // Held in a variable because `end` points into it and is compared with it below.
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // otherwise look like a failure.
    errno = 0;
    const double value = std::strtod (utf8.c_str(), &end);
    // The first test refuses trailing characters, the second a number too large for a double such
    // as 1e999, and the third the words for infinity and not-a-number, which strtod reads without
    // complaint.
    if (end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// The sort has to be stable because two points at one time mean a jump. With 0 and then 1 written
// for second 2, the value steps from 0 to 1; swapped, it would step the other way.
void sortByTime (std::vector<AutomationPoint>& points)
{
    std::stable_sort (points.begin(), points.end(),
                      [] (const AutomationPoint& a, const AutomationPoint& b) { return a.seconds < b.seconds; });
}

// The parameter table decides, so a parameter added there is accepted both as an option and in
// automation files without a change here.
bool isParameterId (const juce::String& text)
{
    return findParameterInfo (text.toRawUTF8()) != nullptr;
}

// The first bad line ends the reading with an error that names file and line, so no partial list
// is returned. A file with only comments or blank lines gives an empty list and no error.
std::variant<std::vector<AutomationPoint>, UsageError> readAutomationFile (const juce::File& file)
{
    const auto read = readRegularFile (file, largestAutomationFile);
    if (read.problem != FileReadProblem::none)
        return UsageError { "automation file '" + file.getFullPathName() + "' "
                            + describeProblem (read.problem, largestAutomationFile) };

    // Editors on Windows start UTF-8 text with a byte-order mark; it is not part of the first line.
    auto text = read.bytes.toString();
    if (text.startsWithChar (juce::juce_wchar (0xfeff)))
        text = text.substring (1);
    juce::StringArray lines;
    lines.addLines (text);

    std::vector<AutomationPoint> points;
    // Blank and comment lines are counted too, so that i + 1 is the line number an editor shows.
    for (int i = 0; i < lines.size(); ++i)
    {
        // The cut at "#" also allows a comment after a point, as in "1.5 sourceX 0.5 # right".
        const auto line = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;

        const auto where = file.getFileName() + " line " + juce::String (i + 1) + ": ";
        juce::StringArray fields;
        // Commas, spaces and tabs all separate, and dropping the empty fields lets "1.5, sourceX,
        // 0.5" count as three. A decimal comma does not work: "1,5 sourceX 0.5" splits into four
        // fields and is refused.
        fields.addTokens (line, " \t,", "");
        fields.removeEmptyStrings();
        if (fields.size() != 3)
            return UsageError { where + "expected 'seconds parameterId value', got '" + line + "'" };

        const auto seconds = parseNumber (fields[0]);
        if (! seconds || *seconds < 0.0)
            return UsageError { where + "'" + fields[0] + "' is not a time in seconds" };
        if (! isParameterId (fields[1]))
            return UsageError { where + "unknown parameter '" + fields[1] + "'" };
        const auto value = parseNumber (fields[2]);
        // Only the form is checked here, not the parameter's range.
        if (! value)
            return UsageError { where + "'" + fields[2] + "' is not a number" };

        points.push_back ({ *seconds, fields[1], static_cast<float> (*value) });
    }

    // Lines may therefore stand in any order in the file, while code that gets the list can count
    // on rising times.
    sortByTime (points);
    return points;
}

// A repeated option replaces its earlier value: "--bits 24 --float" ends with 32 bits. Errors are
// reported in the order of the arguments, one at a time, so "--bits 7 --help" complains about the
// bits and shows no help.
std::variant<RenderOptions, UsageError> parseRenderOptions (const juce::StringArray& args)
{
    RenderOptions options;
    juce::StringArray positional;

    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // An option's value is never the next option: "--demo --quiet" misses the folder.
        const auto needValue = [&]() -> std::optional<juce::String> {
            // Only two dashes mark an option, so negative numbers pass as values: "--sourceX -0.5"
            // and "--lfe -10" both work.
            if (i + 1 >= args.size() || args[i + 1].startsWith ("--"))
                return std::nullopt;
            // Moving the index here makes the loop skip the value. It stays put when there is
            // none, so the next argument can still be looked at for an error message.
            return args[++i];
        };

        // After "--" everything is a file name, also what starts with dashes.
        if (optionsEnded)
        {
            positional.add (arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        // Returns at once, before the checks on file names, so that neither this nor --version
        // needs an input or output.
        if (arg == "--help" || arg == "-h")
        {
            options.showHelp = true;
            return options;
        }
        if (arg == "--version")
        {
            options.showVersion = true;
            return options;
        }

        // A word with a single dash, other than -h, is taken as a file name.
        if (! arg.startsWith ("--"))
        {
            positional.add (arg);
            continue;
        }

        // The first "=" splits name from value, so a value may contain more of them: "--stems=a=b"
        // names the folder "a=b".
        const auto name = arg.substring (2).upToFirstOccurrenceOf ("=", false, false);
        std::optional<juce::String> inlineValue;
        if (arg.contains ("="))
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
        // An inline value wins and leaves the next argument alone. It may be empty, as in
        // "--stems=", or start with two dashes, so the branches below test for what they cannot
        // use. Call this once per option, since each call without an inline value can use up an
        // argument.
        const auto value = [&]() { return inlineValue ? inlineValue : needValue(); };

        // These take no value, so the word after them is left for the file names: in "in.wav
        // --quiet out.wav" both files are found. An inline value is refused because "--quiet=0"
        // would otherwise switch quiet on.
        const bool isSwitch = name == "quiet" || name == "float" || name == "keep-length" || name == "skip-unsupported";
        if (isSwitch && inlineValue)
            return UsageError { "--" + name + " is a switch and takes no value (got '" + arg + "')" };

        if (name == "quiet")
        {
            options.quiet = true;
        }
        else if (name == "float")
        {
            // The same field as --bits, so whichever of the two comes last decides.
            options.bitsPerSample = 32;
        }
        else if (name == "keep-length")
        {
            options.keepInputLength = true;
        }
        else if (name == "skip-unsupported")
        {
            options.skipUnsupported = true;
        }
        else if (name == "programme")
        {
            const auto v = value();
            if (! v || v->trim().isEmpty())
                return UsageError { "--programme takes the ID of an ADM file's audioProgramme" };
            options.programme = v->trim();
        }
        else if (name == "bits")
        {
            const auto v = value();
            // Compared as text, so "24.0" is refused although it is the same number.
            if (! v || (*v != "24" && *v != "32"))
                return UsageError { "--bits takes 24 (integer) or 32 (float)" };
            options.bitsPerSample = v->getIntValue();
        }
        else if (name == "block-size")
        {
            const auto v = value();
            const auto n = v ? parseNumber (*v) : std::nullopt;
            // Comparing with the floor refuses fractions such as 512.5. The range test also
            // guarantees that the cast to int below fits.
            if (! n || *n < 1 || *n > 65536 || *n != std::floor (*n))
                return UsageError { "--block-size takes a whole number of samples from 1 to 65536" };
            options.blockSize = static_cast<int> (*n);
        }
        else if (name == "scene")
        {
            const auto v = value();
            if (! v || v->isEmpty())
                return UsageError { "--scene takes a scene file" };
            // A relative path counts from the working directory; getChildFile returns an absolute
            // one unchanged.
            options.sceneFile = juce::File::getCurrentWorkingDirectory().getChildFile (*v);
        }
        else if (name == "stems")
        {
            const auto v = value();
            if (! v || v->isEmpty())
                return UsageError { "--stems takes the folder to write each source's render into" };
            options.stemsFolder = juce::File::getCurrentWorkingDirectory().getChildFile (*v);
        }
        else if (name == "threads")
        {
            const auto v = value();
            const auto n = v ? parseNumber (*v) : std::nullopt;
            // As with --block-size, the value must be whole and in range before it is narrowed to
            // int.
            if (! n || *n < 1 || *n > 1024 || *n != std::floor (*n))
                return UsageError { "--threads takes a whole number of threads from 1 to 1024" };
            options.threads = static_cast<int> (*n);
        }
        else if (name == "layout")
        {
            const auto v = value();
            // The name is checked here, so a misspelt layout is reported with the list of known
            // ones before rendering starts.
            if (! v || ! layoutNamed (*v))
                return UsageError { "--layout takes one of " + layoutNames().joinIntoString (", ") };
            options.layout = v->trim();
        }
        else if (name == "speaker-distance")
        {
            const auto v = value();
            const auto metres = v ? parseNumber (*v) : std::nullopt;
            // Both limits come from the placement model, and the message prints the same
            // constants, so these two cannot drift apart. The usage text spells the limits out as
            // plain numbers.
            if (! metres || *metres < model_facts::nearestMetres || *metres > model_facts::farthestMetres)
                return UsageError { "--speaker-distance takes a distance in metres from "
                                    + juce::String (model_facts::nearestMetres) + " to "
                                    + juce::String (model_facts::farthestMetres) };
            options.speakerDistanceMetres = *metres;
        }
        else if (name == "lfe")
        {
            const auto v = value();
            const auto decibels = v ? parseNumber (*v) : std::nullopt;
            if (! decibels || *decibels < -144.0 || *decibels > 24.0)
                return UsageError { "--lfe takes the LFE channel's gain in dB, from -144 to 24" };
            // Stored in decibels, not as a factor: -10 stands for a gain of about 0.316, and 24
            // for about 15.8.
            options.lfeDecibels = *decibels;
        }
        else if (name == "preset")
        {
            const auto v = value();
            if (! v || v->trim().isEmpty())
                return UsageError { "--preset takes the name of a user preset" };
            // Spaces around the name are dropped here, so a lookup gets the bare name.
            options.presetName = v->trim();
        }
        else if (name == "automation")
        {
            const auto v = value();
            if (! v)
                return UsageError { "--automation takes a file" };
            // Read during parsing, so a bad line is reported like any other faulty argument.
            auto points = readAutomationFile (juce::File::getCurrentWorkingDirectory().getChildFile (*v));
            if (auto* error = std::get_if<UsageError> (&points))
                return *error;
            // This replaces the list: with two --automation options only the second file's points
            // remain.
            options.automation = std::get<std::vector<AutomationPoint>> (points);
        }
        else if (name == "orbit")
        {
            const auto v = value();
            const auto period = v ? parseNumber (*v) : std::nullopt;
            if (! period || *period < OrbitMotion::shortestPeriodSeconds)
                return UsageError { "--orbit takes the time of one turn in seconds, "
                                    + juce::String (OrbitMotion::shortestPeriodSeconds) + " or more" };
            // Starts from what is already there, so a radius given earlier survives:
            // "--orbit-radius 0.5 --orbit 8" and the reverse order give the same orbit.
            auto orbit = options.orbit.value_or (OrbitMotion {});
            orbit.periodSeconds = *period;
            options.orbit = orbit;
            // Needed as a separate flag because --orbit-radius creates the orbit too; its presence
            // alone does not prove that a period was given.
            options.orbitPeriodGiven = true;
        }
        else if (name == "orbit-radius")
        {
            const auto v = value();
            const auto radius = v ? parseNumber (*v) : std::nullopt;
            // A radius of 0 would put the orbit on the listener, and 1 is the edge of the plan.
            if (! radius || *radius <= 0.0 || *radius > 1.0)
                return UsageError { "--orbit-radius takes a radius greater than 0 and at most 1" };
            auto orbit = options.orbit.value_or (OrbitMotion {});
            orbit.radius = static_cast<float> (*radius);
            options.orbit = orbit;
        }
        else if (name == "demo")
        {
            const auto v = value();
            // A missing folder is often an option read in its place. In "--demo --quiet" the index
            // has not moved, so the next argument is still "--quiet", and the message can name it
            // and suggest "./--quiet".
            if (! v || v->isEmpty())
                return UsageError { "--demo takes the folder to write the demo files into"
                                    + (i + 1 < args.size() && args[i + 1].startsWith ("--")
                                           ? ", not the option '" + args[i + 1] + "' (write ./" + args[i + 1]
                                                 + " for a folder of that name)"
                                           : juce::String()) };
            options.demoFolder = juce::File::getCurrentWorkingDirectory().getChildFile (*v);
        }
        else if (isParameterId (name))
        {
            // Parameters are tried after the fixed option names, so a parameter that shared a name
            // with one could not be set here. Note that --output is a parameter, a level in dB;
            // the output file is always given by position.
            const auto v = value();
            if (! v)
                return UsageError { "--" + name + " takes a value" };
            const auto number = parseNumber (*v);
            if (! number)
                return UsageError { "the value '" + *v + "' for " + name + " is not a number" };
            // Kept as typed, without clamping or snapping; a later value for the same parameter
            // overwrites this one.
            options.parameterValues[name] = static_cast<float> (*number);
        }
        else
        {
            return UsageError { "unknown option or parameter '" + arg + "' (see --help)" };
        }
    }

    // Can only be judged after the loop, because --orbit may follow --orbit-radius. Without a
    // period from the user, the orbit would run with the default one.
    if (options.orbit && options.orbit->radius && ! options.orbitPeriodGiven)
        return UsageError { "--orbit-radius sets the radius of an orbit: give --orbit SECONDS too" };

    if (options.demoFolder)
    {
        // The demo makes its own source and names its own files, so a file name here points to a
        // mistake, such as a second folder.
        if (! positional.isEmpty())
            return UsageError { "--demo takes no input or output files" };
        return options;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (options.sceneFile)
    {
        // A scene sets each source itself; a setting for "the" source would be ambiguous.
        if (options.presetName || ! options.parameterValues.empty() || ! options.automation.empty() || options.orbit)
            return UsageError { "with --scene, the sources' presets, parameters and automation are the scene file's; "
                                "--preset, --automation, --orbit and parameter options are not taken" };
        // The inputs are named in the scene, which leaves the output as the only file name. Two
        // names suggest that an input was given as well.
        if (positional.size() != 1)
            return UsageError { "with --scene, expected one output file (see --help)" };
        options.output = cwd.getChildFile (positional[0]);
        return options;
    }

    // Exactly two, so a forgotten output is reported here and the input is not mistaken for it.
    if (positional.size() != 2)
        return UsageError { "expected an input file and an output file (see --help)" };

    // Order alone tells the two apart: the first name is read, the second is written.
    options.input = cwd.getChildFile (positional[0]);
    options.output = cwd.getChildFile (positional[1]);
    return options;
}

// The list of IDs comes from the parameter table and follows it by itself. The descriptions,
// ranges and defaults are plain text, so a change to a parameter or to a check above needs an edit
// here as well.
juce::String renderUsage()
{
    juce::String ids;
    // Each ID brings its own leading space, which is why "Parameter IDs:" below ends without one.
    for (const auto& info : parameterTable)
        ids << " " << info.id;

    // Neighbouring literals join into one at compile time, so each line needs its own \n. The list
    // of IDs splits the text in two, and as a juce::String it is what makes the + signs join text.
    return "Usage: tessaravine-render INPUT OUTPUT [options]\n"
           "       tessaravine-render --scene SCENE OUTPUT [options]\n"
           "       tessaravine-render --demo FOLDER\n"
           "\n"
           "Runs Tessaravine over an audio file and writes the stereo result as WAV.\n"
           "INPUT is a WAV or AIFF file (8, 16, 24 or 32-bit) at 1 kHz to 3,072 kHz. A mono or stereo\n"
           "file is one source; a file of more channels is a surround bed: each channel is a source of its\n"
           "own, at its loudspeaker's place (ITU-R BS.2051 azimuths, at --speaker-distance), facing the\n"
           "listener; the WAV's channel mask names the loudspeakers, or --layout does. Height loudspeakers\n"
           "stand at their azimuth and distance on the plan, which has no height. The LFE is left out\n"
           "unless --lfe is given. A WAV, RF64 or BW64 file with an ADM (ITU-R BS.2076: 'axml' and 'chna'\n"
           "chunks) is rendered as its first programme says: each loudspeaker of its beds where it stands,\n"
           "each object along its path with its gains, binaural content as it is.\n"
           "OUTPUT must differ from the inputs and is a regular file: it is written beside its place and\n"
           "moved there only once the render has finished; a device, pipe or folder is refused. The output\n"
           "is the input plus the plug-in's tail (the sound of a far source arrives later and rings on), unless\n"
           "--keep-length is given. A 24-bit output that clips is reported with the number of clipped\n"
           "samples (the limiter rides the gain and can overshoot).\n"
           "\n"
           "Parameters, in real units (snapped to the plug-in's steps and clamped to its ranges):\n"
           "  --sourceX X               -1 (left) .. 1 (right) of the listener\n"
           "  --sourceY Y               -1 (behind) .. 1 (in front); radius r is r^1.88 x 19.965 + 0.035 m\n"
           "                            from the listener: 0.05 is 11 cm, 0.2 is 1 m, 0.5 is 5.5 m, 1 is 20 m\n"
           "  --sourceDirection DEG     -180 .. 180, which way the source faces on the plan: 0 to the\n"
           "                            front, 90 to the right, 180 to the back (so a source in front\n"
           "                            faces the listener at 180)\n"
           "  --listenerDirection DEG   -180 .. 180, the way the listener faces\n"
           "  --blur B                  0 .. 1, surface blur\n"
           "  --output DB               -24 .. 12\n"
           "  --mix M                   0 (dry) .. 1 (rendered)\n"
           "  --bypass 0|1              1 passes the input through untouched\n"
           "  (also --NAME=VALUE)\n"
           "\n"
           "Options:\n"
           "  --preset NAME             start from the user preset NAME (parameters given above override it)\n"
           "  --automation FILE         timed points, one 'seconds parameterId value' per line ('#' comments):\n"
           "                            each parameter's points are joined by straight lines, followed to the\n"
           "                            sample; two points at one time are a jump\n"
           "  --orbit SECONDS           move the source once around the listener per SECONDS (0.5 or more),\n"
           "                            facing it\n"
           "  --orbit-radius R          with --orbit: the orbit's radius, above 0 up to 1 (default: the\n"
           "                            start position's, which must then not be the centre)\n"
           "  --scene SCENE             render the sources of a scene file (JSON, see below) into one mix\n"
           "  --stems FOLDER            also write each source's render there, named after the source\n"
           "  --threads N               render the sources on N threads (default: one per core); the\n"
           "                            output is the same, bit for bit, at any number\n"
           "  --layout NAME             a bed's loudspeakers, where its file does not name them, in the\n"
           "                            order of a WAV's channels: 5.0, 5.1 (L R C LFE Ls Rs), 7.0, 7.1\n"
           "                            (L R C LFE Lrs Rrs Lss Rss), 5.1.2, 5.1.4, 7.1.2, 7.1.4 (the heights\n"
           "                            last: Ltf Rtf, then Ltr Rtr)\n"
           "  --speaker-distance METRES a bed's loudspeakers' distance, 0.035 .. 20 (default 2)\n"
           "  --lfe DB                  mix the LFE channel into both ears as it is, at DB (-144 .. 24)\n"
           "  --programme ID            an ADM file's audioProgramme to render (default: its first)\n"
           "  --skip-unsupported        leave an ADM file's HOA and Matrix content out instead of refusing it\n"
           "  --block-size N            samples per processing block, 1 .. 65536 (default 512)\n"
           "  --bits 24|32              24-bit integer (default) or 32-bit float WAV; --float is --bits 32\n"
           "  --keep-length             the output has the input's length, without the tail\n"
           "  --quiet                   no progress output\n"
           "  --demo FOLDER             write a generated source and its renders in front, at the side,\n"
           "                            behind and orbiting into FOLDER\n"
           "  --help                    this text\n"
           "  --version                 the version, and the commit it was built from\n"
           "  --                        what follows is a file name, even if it starts with -\n"
           "\n"
           "Parameter IDs:"
        + ids + "\n"
           "\n"
           "Scene files: JSON, paths relative to the scene file, times in seconds of the mix:\n"
           "  { \"listener\": { \"direction\": 0, \"automation\": [[0, 0], [4, 90]] },\n"
           "    \"sources\": [ { \"name\": \"Dialogue\", \"file\": \"dialogue.wav\", \"start\": 0.0, \"gain\": 0.0,\n"
           "                   \"preset\": \"Close talk\", \"parameters\": { \"sourceY\": 0.3 },\n"
           "                   \"automation\": { \"sourceX\": [[1.5, 0.5], [3.0, -0.5]] } } ] }\n"
           "  Each source is one Tessaravine: its preset first, then its parameters (real units, within\n"
           "  their ranges), then its automation, as with --automation. \"start\" is where the file begins\n"
           "  in the mix, \"gain\" (dB, -144 .. 24) applies before the render, \"layout\" names a bed's\n"
           "  loudspeakers. The listener's direction (and automation) is every source's Listener\n"
           "  Direction. The output is the sum of the sources' renders, in the file's order, to the end\n"
           "  of the last source plus the tail.\n"
           "\n"
           "Exit status: 0 when the output was written; 2 when the command line cannot be parsed (an\n"
           "unknown option, a missing or malformed value, no input or output named); 1 when the render\n"
           "cannot be done as asked (a file that cannot be read or written, the output the same file as\n"
           "the input, a preset that is not there, an orbit without a radius); 128 plus the signal's\n"
           "number when interrupted. Nothing is left behind in any of these cases.\n"
           "\n"
           "Files:\n"
           "  UserPresets.xml           the user presets --preset reads, shared with the plug-in, in\n"
           "                            ~/.config/Vantol Audio/Tessaravine (Linux) or\n"
           "                            %APPDATA%\\Vantol Audio\\Tessaravine (Windows)\n"
           "\n"
           "Examples:\n"
           "  tessaravine-render voice.wav placed.wav --sourceX 0.3 --sourceY -0.2 --blur 0.4\n"
           "  tessaravine-render drums.wav orbit.wav --orbit 8 --bits 32\n"
           "  tessaravine-render film-5.1.wav headphones.wav --lfe -10\n"
           "  tessaravine-render --scene episode.json episode.wav --stems stems\n";
}
} // namespace tessaravine
