/*
 * Turns the JSON text of a scene into a checked Scene, or into one UsageError saying what is wrong
 * and where. readSceneFile loads and decodes the bytes, then parseScene parses the text and lets
 * readScene walk the document from the top down. The smaller readers each check one value and
 * carry a Place along, so a failed check throws a Fault that already names its spot in the
 * document. parseScene catches that Fault and adds the file's name, so callers get a returned
 * error. Reading stops at the first fault.
 */
#include "SceneFile.h"

#include "StrictJson.h"

#include "engine/ParameterTable.h"
#include "services/files/RegularFileReader.h"

#include <algorithm>
#include <cmath>

namespace tessaravine
{
namespace
{
// Far larger than any scene a person writes or a tool exports.
constexpr juce::int64 largestSceneFile = 16 * 1024 * 1024;

// Thrown by the checks in this namespace and caught in parseScene, which spares each reader from
// passing an error back up by hand.
struct Fault
{
    // Holds the place and the problem but not the file's name, which parseScene puts in front.
    juce::String message;
};

// Where a value sits in the document, for messages: sources[2].automation.sourceX[1].
class Place
{
public:
    explicit Place (juce::String path) : text (std::move (path)) {}
    // An empty parent adds no dot, so root / "sources" gives "sources", then [2] and / "file" give
    // "sources[2].file".
    Place operator/ (const juce::String& key) const { return Place (text.isEmpty() ? key : text + "." + key); }
    Place operator[] (int index) const { return Place (text + "[" + juce::String (index) + "]"); }
    const juce::String& describe() const { return text; }

    // Callers go on to use the value they have just checked without an else branch, so this must
    // leave by throwing and never return.
    [[noreturn]] void fail (const juce::String& problem) const { throw Fault { text + ": " + problem }; }

private:
    juce::String text;
};

// The object must have passed objectAt first, because its DynamicObject is used here without a
// null check. Keys are compared exactly, case included, so a misspelt optional key is reported and
// not silently ignored.
void onlyKnownKeys (const juce::var& object, const Place& place, std::initializer_list<const char*> known)
{
    for (const auto& property : object.getDynamicObject()->getProperties())
        if (std::none_of (known.begin(), known.end(), [&] (const char* k) { return property.name.toString() == k; }))
        {
            juce::StringArray names;
            for (const auto* k : known)
                names.add (k);
            place.fail ("unknown key \"" + property.name.toString() + "\" (known: " + names.joinIntoString (", ") + ")");
        }
}

// Hands back the reference it was given; what matters is that getDynamicObject() can be
// dereferenced afterwards.
const juce::var& objectAt (const juce::var& value, const Place& place)
{
    if (! value.isObject() || value.getDynamicObject() == nullptr)
        place.fail ("expected an object { ... }");
    return value;
}

// A juce::var holding an int or a bool is not a double, so this relies on the JSON parser storing
// every number as a double, 2 as well as 2.0.
double numberAt (const juce::var& value, const Place& place)
{
    if (! value.isDouble())
        place.fail ("expected a number");
    return static_cast<double> (value);
}

// Both bounds are allowed values: a gain of exactly 24 passes where 24 is the highest. The unit
// serves the message only and converts nothing.
double numberWithin (const juce::var& value, const Place& place, double lowest, double highest, const juce::String& unit = {})
{
    const auto number = numberAt (value, place);
    if (number < lowest || number > highest)
        place.fail (juce::String (number) + " is outside " + juce::String (lowest) + " .. " + juce::String (highest)
                    + (unit.isEmpty() ? "" : " " + unit));
    return number;
}

// Text of spaces alone is refused, but spaces around other text are kept: callers that want them
// gone, as for names and presets, trim the result themselves.
juce::String stringAt (const juce::var& value, const Place& place)
{
    if (! value.isString() || value.toString().trim().isEmpty())
        place.fail ("expected a non-empty string");
    return value.toString();
}

// Looks the id up and, when it is unknown, lists every id in the parameter table so that the user
// can pick the right one from the message.
const ParameterInfo& parameterAt (const juce::String& id, const Place& place)
{
    const auto* info = findParameterInfo (id.toRawUTF8());
    if (info == nullptr)
    {
        juce::StringArray ids;
        for (const auto& p : parameterTable)
            ids.add (p.id);
        place.fail ("unknown parameter \"" + id + "\" (parameters: " + ids.joinIntoString (", ") + ")");
    }
    return *info;
}

// A switch may be written as true or false, or as either end of its range. A value between them,
// such as 0.5, passes the range check and is then refused. For a parameter that is no switch, a
// bool fails as not being a number.
float parameterValueAt (const juce::var& value, const ParameterInfo& info, const Place& place)
{
    if (info.isSwitch && value.isBool())
        return static_cast<bool> (value) ? 1.0f : 0.0f;
    const auto number = numberWithin (value, place, info.minimum, info.maximum, info.label);
    if (info.isSwitch && number != info.minimum && number != info.maximum)
        place.fail ("a switch is 0 (off) or 1 (on), or false or true");
    return static_cast<float> (number);
}

// [[seconds, value], ...] in time order; two points at one time are a jump.
void readPoints (const juce::var& list, const ParameterInfo& info, const Place& place, std::vector<AutomationPoint>& points)
{
    const auto* array = list.getArray();
    if (array == nullptr)
        place.fail ("expected a list of [seconds, value] points");
    // Starts at the lowest time a point may have; the i > 0 test below leaves the first point with
    // nothing to be compared to.
    double previous = 0.0;
    for (int i = 0; i < array->size(); ++i)
    {
        const auto point = place[i];
        const auto* pair = (*array)[i].getArray();
        if (pair == nullptr || pair->size() != 2)
            point.fail ("expected a point [seconds, value]");
        const auto seconds = numberWithin ((*pair)[0], point[0], 0.0, longestSceneSeconds, "seconds");
        // Only a strictly earlier time is refused. Points at 1, 3, 3 pass, the two at 3 being a
        // jump, while 1, 3, 2 fails at the third point's time.
        if (i > 0 && seconds < previous)
            point[0].fail ("the points go back in time (" + juce::String (seconds) + " s after " + juce::String (previous) + " s)");
        previous = seconds;
        points.push_back ({ seconds, info.id, parameterValueAt ((*pair)[1], info, point[1]) });
    }
}

// Each key is a parameter id and each value its list of points. The lanes are appended one after
// another, so the result is in time order within a lane but not across lanes: readScene sorts it
// once the source is complete.
void readAutomation (const juce::var& value, const Place& place, std::vector<AutomationPoint>& points)
{
    objectAt (value, place);
    for (const auto& lane : value.getDynamicObject()->getProperties())
    {
        const auto id = lane.name.toString();
        const auto& info = parameterAt (id, place / id);
        // All sources share one listener, so a source that turned its own would disagree with the
        // others.
        if (id == ParameterIDs::listenerDirection)
            (place / id).fail ("the listener's direction is the scene's: automate it under \"listener\"");
        readPoints (lane.value, info, place / id, points);
    }
}

// Builds one source from its object. Only "file" is required: an absent key leaves the default of
// SceneSource, and an absent name becomes the file's name without its extension.
SceneSource readSource (const juce::var& value, const Place& place, const juce::File& folder)
{
    objectAt (value, place);
    onlyKnownKeys (value, place, { "name", "file", "layout", "start", "gain", "preset", "parameters", "automation" });

    SceneSource source;
    if (! value.hasProperty ("file"))
        place.fail ("a source needs a \"file\"");
    const auto path = stringAt (value["file"], place / "file");
    // A relative path starts at the given folder; getChildFile takes an absolute one as it stands.
    source.file = folder.getChildFile (path);
    source.name = value.hasProperty ("name") ? stringAt (value["name"], place / "name").trim()
                                             : source.file.getFileNameWithoutExtension();
    if (value.hasProperty ("layout"))
        source.layout = stringAt (value["layout"], place / "layout");
    if (value.hasProperty ("start"))
        source.startSeconds = numberWithin (value["start"], place / "start", 0.0, longestSceneSeconds, "seconds");
    if (value.hasProperty ("gain"))
        source.gainDecibels = numberWithin (value["gain"], place / "gain", -144.0, 24.0, "dB");
    if (value.hasProperty ("preset"))
        source.settings.presetName = stringAt (value["preset"], place / "preset").trim();
    if (value.hasProperty ("parameters"))
    {
        const auto parameters = place / "parameters";
        objectAt (value["parameters"], parameters);
        for (const auto& entry : value["parameters"].getDynamicObject()->getProperties())
        {
            const auto id = entry.name.toString();
            const auto& info = parameterAt (id, parameters / id);
            if (id == ParameterIDs::listenerDirection)
                (parameters / id).fail ("the listener's direction is the scene's: set it under \"listener\"");
            // The values stay in the plug-in's own units, already checked against the parameter's
            // range.
            source.settings.parameterValues[id] = parameterValueAt (entry.value, info, parameters / id);
        }
    }
    if (value.hasProperty ("automation"))
        readAutomation (value["automation"], place / "automation", source.settings.automation);
    return source;
}

// Throws a Fault on the first problem, so it must be called from within parseScene's try block.
Scene readScene (const juce::var& document, const juce::File& folder)
{
    const Place root ("");
    // Thrown directly and not through root.fail, since the root's empty path would leave the
    // message starting with a colon.
    if (! document.isObject() || document.getDynamicObject() == nullptr)
        throw Fault { "expected an object { \"sources\": [...] } at the top" };
    onlyKnownKeys (document, Place ("the top level"), { "listener", "sources" });

    Scene scene;
    if (document.hasProperty ("listener"))
    {
        const auto listener = root / "listener";
        objectAt (document["listener"], listener);
        onlyKnownKeys (document["listener"], listener, { "direction", "automation" });
        // Dereferenced unchecked: the parameter table has to contain the listener's direction.
        const auto& info = *findParameterInfo (ParameterIDs::listenerDirection);
        if (document["listener"].hasProperty ("direction"))
            scene.listenerDirection = parameterValueAt (document["listener"]["direction"], info, listener / "direction");
        if (document["listener"].hasProperty ("automation"))
            readPoints (document["listener"]["automation"], info, listener / "automation", scene.listenerAutomation);
    }

    const auto sources = root / "sources";
    // A missing key reads as an empty var, whose getArray() is null, so an absent list and a value
    // of another type end in the same message.
    const auto* list = document["sources"].getArray();
    if (list == nullptr)
        throw Fault { "a scene needs \"sources\": a list of the sources to render" };
    if (list->isEmpty())
        sources.fail ("the list is empty: there is nothing to render");
    // Checked before any source is read, so an overlong list fails at once.
    if (static_cast<size_t> (list->size()) > mostSceneSources)
        sources.fail ("holds " + juce::String (list->size()) + " sources; at most " + juce::String (mostSceneSources) + " are rendered");
    for (int i = 0; i < list->size(); ++i)
    {
        scene.sources.push_back (readSource ((*list)[i], sources[i], folder));
        // Merges the lanes into one time line. The sort keeps the order of points at equal times,
        // without which a jump could run backwards.
        sortByTime (scene.sources.back().settings.automation);
    }
    return scene;
}
} // namespace

std::variant<Scene, UsageError> parseScene (const juce::String& text, const juce::String& fileName, const juce::File& folder)
{
    const auto where = "scene file '" + fileName + "'";
    auto parsed = StrictJson::parse (text);
    if (const auto* fault = std::get_if<StrictJson::Fault> (&parsed))
        return UsageError { where + " is not valid JSON: " + fault->describe() };
    // Only this namespace's Fault becomes a UsageError here; an exception of any other type passes
    // through to the caller.
    try
    {
        return readScene (std::get<juce::var> (parsed), folder);
    }
    catch (const Fault& fault)
    {
        return UsageError { where + ": " + fault.message };
    }
}

std::variant<Scene, UsageError> readSceneFile (const juce::File& file)
{
    // The size limit also keeps the byte count well inside an int, which the casts below depend
    // on.
    const auto read = readRegularFile (file, largestSceneFile);
    if (read.problem != FileReadProblem::none)
        return UsageError { "scene file '" + file.getFullPathName() + "' " + describeProblem (read.problem, largestSceneFile) };
    const auto* bytes = static_cast<const char*> (read.bytes.getData());
    auto size = read.bytes.getSize();
    // Editors on Windows start UTF-8 text with a byte-order mark.
    if (size >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
    {
        bytes += 3;
        size -= 3;
    }
    // A zero byte is valid in UTF-8 but ends a JUCE string, so it is looked for separately: text
    // after it would otherwise be dropped.
    if (! juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (size))
        || std::memchr (bytes, 0, size) != nullptr)
        return UsageError { "scene file '" + file.getFullPathName() + "' is not UTF-8 text" };
    // Relative paths in the scene start at the scene file's own folder, not at the working
    // directory.
    return parseScene (juce::String::fromUTF8 (bytes, static_cast<int> (size)), file.getFullPathName(),
                       file.getParentDirectory());
}
} // namespace tessaravine
