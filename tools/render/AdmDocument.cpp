/*
 * Turns the ADM's XML, together with the file's 'chna' entries, into a Programme: a flat list of
 * tracks with channel, gain, timing and positions. readProgramme parses the text, Document indexes
 * its elements by ID, and ProgrammeReader follows the references from programme to content,
 * object, track UID and channel format. Problems found on the way are thrown as Fault by fail and
 * come back from readProgramme as a value. What is read but not rendered is noted in the
 * programme's leftOut list instead. The indexes hold plain pointers into the parsed XML, which
 * therefore has to outlive them.
 */
#include "AdmDocument.h"

#include "RenderOptions.h"
#include "StrictXml.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <map>
#include <set>

namespace tessaravine::adm
{
namespace
{
// Being noreturn, it lets functions such as flagIn and kindOf end in a call to it without a return
// value. The one catch is in readProgramme, so code that can reach this has to run inside its try
// block.
[[noreturn]] void fail (const juce::String& problem)
{
    throw Fault { problem };
}

// Drops a namespace prefix, so that "adm:audioObject" and "audioObject" match alike; a name
// without a colon comes back whole.
juce::String localName (const juce::XmlElement& element)
{
    return element.getTagName().fromLastOccurrenceOf (":", false, false);
}

// Looks at direct children and keeps their document order, which matters where callers take the
// first reference or let the last element win. The pointers belong to the parsed tree.
std::vector<const juce::XmlElement*> childrenNamed (const juce::XmlElement& parent, const char* name)
{
    std::vector<const juce::XmlElement*> found;
    for (auto* child : parent.getChildIterator())
        if (localName (*child) == name)
            found.push_back (child);
    return found;
}

// Order and duplicates are kept, and an element without text gives an empty string, which then
// fails when it is looked up.
juce::StringArray referencesIn (const juce::XmlElement& parent, const char* name)
{
    juce::StringArray refs;
    for (auto* child : childrenNamed (parent, name))
        refs.add (child->getAllSubText().trim());
    return refs;
}

juce::String idOf (const juce::XmlElement& element, const char* attribute)
{
    const auto id = element.getStringAttribute (attribute).trim();
    if (id.isEmpty())
        fail ("an " + localName (element) + " has no " + attribute);
    return id;
}

// Both limits are themselves allowed. The parameter what names the value in the message, so
// callers pass the element and its ID as well.
double numberIn (const juce::String& text, const juce::String& what, double lowest, double highest)
{
    const auto value = parseNumber (text);
    if (! value)
        fail (what + " is '" + text.trim() + "', not a number");
    if (*value < lowest || *value > highest)
        fail (what + " is " + juce::String (*value) + ", outside " + juce::String (lowest) + " .. " + juce::String (highest));
    return *value;
}

bool flagIn (const juce::String& text, const juce::String& what)
{
    const auto t = text.trim();
    if (t == "1" || t == "true")
        return true;
    if (t == "0" || t == "false")
        return false;
    fail (what + " is '" + t + "', not 0 or 1");
}

// hh:mm:ss.fffff, or hh:mm:ss.nnnnnSrate (a fraction in samples of a rate), in seconds.
double timeIn (const juce::String& text, const juce::String& what)
{
    // Examples: "01:02:03.5" is 3600 + 120 + 3.5 = 3723.5 seconds, and "00:00:01.24000S48000" is 1
    // + 24000 / 48000 = 1.5 seconds.
    const auto t = text.trim();
    juce::StringArray parts;
    parts.addTokens (t, ":", "");
    // Checking for digits and length first keeps signs and spaces out and keeps the integer
    // conversions below from overflowing: 12 digits fit a 64-bit integer.
    const auto digits = [] (const juce::String& s, int most) {
        return s.isNotEmpty() && s.length() <= most && s.containsOnly ("0123456789");
    };
    if (parts.size() != 3 || ! digits (parts[0], 2) || ! digits (parts[1], 2))
        fail (what + " '" + t + "' is not a time hh:mm:ss.fffff");
    const auto hours = parts[0].getIntValue(), minutes = parts[1].getIntValue();
    double seconds = 0.0;
    if (parts[2].containsChar ('S'))
    {
        // For "01.24000S48000" these are "01", "24000" and "48000". Without a point, whole keeps
        // the 'S' and samples is empty, so the digit checks refuse it; the rate check also rules
        // out a division by zero.
        const auto whole = parts[2].upToFirstOccurrenceOf (".", false, false);
        const auto samples = parts[2].fromFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("S", false, false);
        const auto rate = parts[2].fromFirstOccurrenceOf ("S", false, false);
        if (! digits (whole, 2) || ! digits (samples, 12) || ! digits (rate, 12) || rate.getLargeIntValue() <= 0)
            fail (what + " '" + t + "' is not a time hh:mm:ss.samplesSrate");
        seconds = whole.getIntValue() + static_cast<double> (samples.getLargeIntValue()) / static_cast<double> (rate.getLargeIntValue());
    }
    else
    {
        const auto value = parseNumber (parts[2]);
        // The character test holds whatever parseNumber accepts: a sign or an exponent, as in "-1"
        // or "1e1", is refused here.
        if (! value || ! parts[2].containsOnly ("0123456789."))
            fail (what + " '" + t + "' is not a time hh:mm:ss.fffff");
        seconds = *value;
    }
    // Seconds are tested after the fraction is added, so "59.48000S48000" comes to 60 and is
    // refused. Two digits could say 99 hours, hence the limit on those too.
    if (hours > 47 || minutes > 59 || seconds >= 60.0)
        fail (what + " '" + t + "' is not a time of day hh:mm:ss.fffff within 48 hours");
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

// The two units share an upper limit, as 40 dB is a linear gain of 100. At the lower end -200 dB
// is passed as JUCE's floor as well, so it gives exactly 0 and not a tiny gain. A gain without a
// gainUnit is linear.
double gainIn (const juce::XmlElement& gain, const juce::String& what)
{
    const auto unit = gain.getStringAttribute ("gainUnit", "linear").trim();
    if (unit == "dB")
        return juce::Decibels::decibelsToGain (numberIn (gain.getAllSubText(), what + " (dB)", -200.0, 40.0), -200.0);
    if (unit != "linear")
        fail (what + " has the gainUnit '" + unit + "', not linear or dB");
    return numberIn (gain.getAllSubText(), what, 0.0, 100.0);
}

// Takes the four-digit code and the name alike, in either case, so one function serves typeLabel,
// typeDefinition and the digits inside an ID. An unknown or empty text gives no value, which lets
// kindOf try its next source.
std::optional<Kind> kindOfCode (const juce::String& code)
{
    const auto c = code.trim().toLowerCase();
    if (c == "0001" || c == "directspeakers")
        return Kind::directSpeakers;
    if (c == "0002" || c == "matrix")
        return Kind::matrix;
    if (c == "0003" || c == "objects")
        return Kind::objects;
    if (c == "0004" || c == "hoa")
        return Kind::hoa;
    if (c == "0005" || c == "binaural")
        return Kind::binaural;
    return std::nullopt;
}

// AC_yyyyxxxx: yyyy names the kind of audio.
std::optional<Kind> kindOfId (const juce::String& id)
{
    // "AC_00031001" gives "0003", which is objects.
    return id.length() >= 7 ? kindOfCode (id.substring (3, 7)) : std::nullopt;
}

// The first source that names a known kind wins, even if a later one disagrees: typeDefinition,
// then typeLabel, then the digits in the ID. An absent or unknown attribute is passed over; it is
// a fault when none of the three helps.
Kind kindOf (const juce::XmlElement& element, const juce::String& id)
{
    if (auto kind = kindOfCode (element.getStringAttribute ("typeDefinition")))
        return *kind;
    if (auto kind = kindOfCode (element.getStringAttribute ("typeLabel")))
        return *kind;
    if (auto kind = kindOfId (id))
        return *kind;
    fail (localName (element) + " " + id + " does not say what kind of audio it is (typeDefinition)");
}

// The common definitions' loudspeakers (ITU-R BS.2094, their BS.2051 labels and places).
struct CommonSpeaker
{
    int number; // AC_0001xxxx
    const char* label;
    double azimuth, elevation;
    bool isLfe;
};
// Positive azimuths are to the left, in degrees. Look entries up by number and not by label,
// because labels repeat: 0x1a and 0x1c are both "M+135".
constexpr CommonSpeaker commonSpeakers[] = {
    { 0x01, "M+030", 30, 0, false },   { 0x02, "M-030", -30, 0, false },  { 0x03, "M+000", 0, 0, false },
    { 0x04, "LFE", 0, -30, true },     { 0x05, "M+110", 110, 0, false },  { 0x06, "M-110", -110, 0, false },
    { 0x07, "M+022", 22.5, 0, false }, { 0x08, "M-022", -22.5, 0, false }, { 0x09, "M+180", 180, 0, false },
    { 0x0a, "M+090", 90, 0, false },   { 0x0b, "M-090", -90, 0, false },  { 0x0c, "T+000", 0, 90, false },
    { 0x0d, "U+030", 30, 30, false },  { 0x0e, "U+000", 0, 30, false },   { 0x0f, "U-030", -30, 30, false },
    { 0x10, "U+110", 110, 30, false }, { 0x11, "U+180", 180, 30, false }, { 0x12, "U-110", -110, 30, false },
    { 0x13, "U+090", 90, 30, false },  { 0x14, "U-090", -90, 30, false }, { 0x15, "B+000", 0, -30, false },
    { 0x16, "B+045", 45, -30, false }, { 0x17, "B-045", -45, -30, false }, { 0x18, "M+060", 60, 0, false },
    { 0x19, "M-060", -60, 0, false },  { 0x1a, "M+135", 135, 0, false },  { 0x1b, "M-135", -135, 0, false },
    { 0x1c, "M+135", 135, 0, false },  { 0x1d, "M-135", -135, 0, false }, { 0x1e, "U+135", 135, 30, false },
    { 0x1f, "U-135", -135, 30, false }, { 0x20, "LFEL", 45, -30, true },  { 0x21, "LFER", -45, -30, true },
    { 0x22, "U+045", 45, 30, false },  { 0x23, "U-045", -45, 30, false }, { 0x24, "M+SC", 25, 0, false },
    { 0x25, "M-SC", -25, 0, false },   { 0x26, "M+045", 45, 0, false },   { 0x27, "M-045", -45, 0, false },
    { 0x28, "UH+180", 180, 45, false },
};

const CommonSpeaker* commonSpeaker (const juce::String& channelId)
{
    // A full ID has 11 characters: "AC_", four for the kind and four for the number. "AC_00010003"
    // leaves "0003" and finds "M+000"; "AC_00011001" gives 0x1001, which is not in the table, and
    // so returns null.
    if (! channelId.startsWithIgnoreCase ("AC_0001") || channelId.length() != 11)
        return nullptr;
    const auto number = channelId.substring (7).getHexValue32();
    for (const auto& speaker : commonSpeakers)
        if (speaker.number == number)
            return &speaker;
    return nullptr;
}

// The common definitions' binaural pair: its left and its right ear.
bool isCommonBinaural (const juce::String& channelId)
{
    return channelId.equalsIgnoreCase ("AC_00050001") || channelId.equalsIgnoreCase ("AC_00050002");
}

// A BS.2051 label ("M+030", or as a URN ending in one) as a place; the layer gives the elevation.
std::optional<Position> placeOfLabel (const juce::String& text)
{
    const auto label = text.fromLastOccurrenceOf (":", false, false).trim();
    // Splits at the sign: "UH+180" becomes the layer "UH" and the angle "+180", so azimuth 180 and
    // elevation 45. "LFE1" has no sign and leaves an empty angle, and "M+SC" has letters in its
    // angle; neither gives a place here.
    const auto layer = label.upToFirstOccurrenceOf ("+", false, false).upToFirstOccurrenceOf ("-", false, false);
    const auto angle = label.substring (layer.length());
    // The two arrays run in parallel: a layer's elevation stands at the same index, so a new layer
    // needs an entry in both.
    const double elevations[] = { 0.0, 30.0, 90.0, -30.0, 45.0 };
    const char* layers[] = { "M", "U", "T", "B", "UH" };
    for (size_t i = 0; i < std::size (layers); ++i)
        if (layer == layers[i] && angle.length() >= 2 && (angle[0] == '+' || angle[0] == '-')
            && angle.substring (1).containsOnly ("0123456789"))
        {
            Position place;
            place.azimuth = angle.getDoubleValue();
            place.elevation = elevations[i];
            return place;
        }
    return std::nullopt;
}

// What Document::channel draws from an audioChannelFormat or a common definition. Blocks stay
// empty for a common definition. A speakerPlace is set for loudspeakers alone, and an LFE may go
// without one.
struct ChannelFormat
{
    juce::String id, name;
    Kind kind = Kind::objects;
    bool isLfe = false;
    std::vector<Block> blocks;
    std::optional<Position> speakerPlace;
    juce::String speakerLabel;
};

// An audioObject's own values, before those of the objects around it are applied. Start and
// duration are optional because an absent one lets the enclosing object's value stand, which a
// plain 0 could not express.
struct ObjectRecord
{
    juce::String id, name;
    std::optional<double> start, duration;
    double gain = 1.0;
    bool mute = false;
    juce::StringArray trackUids, objects;
};

// Looks up the document's elements by ID and reads them on demand. It owns neither the XML tree
// nor the notes list, so both must outlive it.
class Document
{
public:
    // Indexing comes first, so references may point forwards or backwards in the document. A
    // missing or repeated ID fails here even if the chosen programme does not use that element;
    // elements of other names are ignored.
    Document (const juce::XmlElement& formats, juce::StringArray& leftOut) : notes (leftOut)
    {
        for (auto* element : formats.getChildIterator())
        {
            const auto name = localName (*element);
            if (name == "audioProgramme")
                addUnique (programmes, idOf (*element, "audioProgrammeID"), element);
            else if (name == "audioContent")
                addUnique (contents, idOf (*element, "audioContentID"), element);
            else if (name == "audioObject")
                addUnique (objects, idOf (*element, "audioObjectID"), element);
            else if (name == "audioChannelFormat")
                addUnique (channels, idOf (*element, "audioChannelFormatID"), element);
            else if (name == "audioTrackUID")
                addUnique (trackUids, idOf (*element, "UID"), element);
            else if (name == "audioTrackFormat")
                addUnique (trackFormats, idOf (*element, "audioTrackFormatID"), element);
            else if (name == "audioStreamFormat")
                addUnique (streamFormats, idOf (*element, "audioStreamFormatID"), element);
            else if (name == "audioPackFormat")
                addUnique (packs, idOf (*element, "audioPackFormatID"), element);
        }
    }

    std::map<juce::String, const juce::XmlElement*> programmes, contents, objects, channels, trackUids, trackFormats,
        streamFormats, packs;
    juce::StringArray& notes;

    // emplace leaves an existing entry alone and reports it, so a second element cannot quietly
    // replace the first. The check is per table, and IDs compare case-sensitively.
    static void addUnique (std::map<juce::String, const juce::XmlElement*>& table, const juce::String& id,
                           const juce::XmlElement* element)
    {
        if (! table.emplace (id, element).second)
            fail ("the ID " + id + " is given to two elements");
    }

    // The texts name a feature rather than a place where possible, so a hundred blocks with the
    // same one leave a single note.
    void note (const juce::String& text)
    {
        notes.addIfNotAlreadyThere (text);
    }

    // The parameter from says who made the reference, so that the message points to the element to
    // correct and not just to the missing ID.
    const juce::XmlElement& find (const std::map<juce::String, const juce::XmlElement*>& table, const juce::String& id,
                                  const juce::String& what, const juce::String& from)
    {
        const auto found = table.find (id);
        if (found == table.end())
            fail (from + " refers to " + what + " " + id + ", which the document does not define");
        return *found->second;
    }

    // Reads this object alone: nested objects and track UIDs stay as references for
    // ProgrammeReader::readObject, which also combines the gain, mute and times with those of the
    // enclosing objects.
    ObjectRecord object (const juce::String& id, const juce::String& from)
    {
        const auto& element = find (objects, id, "audioObject", from);
        ObjectRecord record;
        record.id = id;
        record.name = element.getStringAttribute ("audioObjectName", id).trim();
        const auto where = "audioObject " + id;
        if (element.hasAttribute ("start"))
            record.start = timeIn (element.getStringAttribute ("start"), where + "'s start");
        if (element.hasAttribute ("duration"))
            record.duration = timeIn (element.getStringAttribute ("duration"), where + "'s duration");
        // Several gain elements multiply, so 0.5 and 0.5 give 0.25. In a block, by contrast, the
        // last one counts.
        for (auto* gain : childrenNamed (element, "gain"))
            record.gain *= gainIn (*gain, where + "'s gain");
        for (auto* mute : childrenNamed (element, "mute"))
            record.mute = record.mute || flagIn (mute->getAllSubText(), where + "'s mute");
        record.trackUids = referencesIn (element, "audioTrackUIDRef");
        record.objects = referencesIn (element, "audioObjectIDRef");
        if (element.hasAttribute ("importance"))
            note ("the importance of objects (everything is rendered)");
        if (! childrenNamed (element, "positionOffset").empty())
            note ("the position offsets of objects");
        return record;
    }

    // Resolves an ID to a kind, a name, blocks and, for a loudspeaker, a place. The document's own
    // definition goes before a common one with the same ID, so the built-in table fills in just
    // what the document leaves out.
    ChannelFormat channel (const juce::String& id, const juce::String& from)
    {
        ChannelFormat format;
        format.id = id;
        const auto found = channels.find (id);
        if (found == channels.end())
        {
            // Not in the document: one of the common definitions, by its ID.
            if (const auto* speaker = commonSpeaker (id))
            {
                format.kind = Kind::directSpeakers;
                format.name = format.speakerLabel = speaker->label;
                format.isLfe = speaker->isLfe;
                format.speakerPlace = Position {};
                format.speakerPlace->azimuth = speaker->azimuth;
                format.speakerPlace->elevation = speaker->elevation;
                return format;
            }
            if (isCommonBinaural (id))
            {
                format.kind = Kind::binaural;
                format.name = id.endsWith ("1") ? "left" : "right";
                return format;
            }
            fail (from + " refers to audioChannelFormat " + id + ", which the document does not define");
        }
        const auto& element = *found->second;
        format.kind = kindOf (element, id);
        format.name = element.getStringAttribute ("audioChannelFormatName", id).trim();
        // A low-pass limit of 200 Hz or less marks the channel as an LFE, as a speaker label
        // starting with "LFE" does further down.
        for (auto* frequency : childrenNamed (element, "frequency"))
            if (frequency->getStringAttribute ("typeDefinition") == "lowPass"
                && numberIn (frequency->getAllSubText(), "audioChannelFormat " + id + "'s lowPass frequency", 0.0, 1.0e6) <= 200.0)
                format.isLfe = true;

        // Starts below any valid time, so a first block at 0 passes. Blocks have to be in time
        // order; two with the same start are accepted.
        double previousStart = -1.0;
        for (auto* blockElement : childrenNamed (element, "audioBlockFormat"))
        {
            const auto where = "audioBlockFormat " + blockElement->getStringAttribute ("audioBlockFormatID", "of " + id);
            Block block;
            if (blockElement->hasAttribute ("rtime"))
                block.start = timeIn (blockElement->getStringAttribute ("rtime"), where + "'s rtime");
            if (blockElement->hasAttribute ("duration"))
                block.duration = timeIn (blockElement->getStringAttribute ("duration"), where + "'s duration");
            if (block.start < previousStart)
                fail (where + " starts before the block before it");
            previousStart = block.start;

            bool cartesian = false;
            for (auto* flag : childrenNamed (*blockElement, "cartesian"))
                cartesian = flagIn (flag->getAllSubText(), where + "'s cartesian");
            // Angles and X, Y, Z have separate fields; this flag decides which of them
            // azimuthOnThePlan and distanceOnThePlan use. Coordinates that the block does not give
            // keep Position's defaults.
            block.position.cartesian = cartesian;
            bool placed = false;
            for (auto* coordinate : childrenNamed (*blockElement, "position"))
            {
                const auto axis = coordinate->getStringAttribute ("coordinate").trim();
                const auto text = coordinate->getAllSubText();
                const auto what = where + "'s " + axis;
                if (coordinate->hasAttribute ("bound"))
                    continue; // a loudspeaker's tolerance, not its place
                // Set for a real coordinate alone, so a block with nothing but bounds does not
                // count as placed and its speaker label can still give the place.
                placed = true;
                if (axis == "azimuth")
                    block.position.azimuth = numberIn (text, what, -360.0, 360.0);
                else if (axis == "elevation")
                    block.position.elevation = numberIn (text, what, -90.0, 90.0);
                else if (axis == "distance")
                    block.position.distance = numberIn (text, what, 0.0, 1000.0);
                else if (axis == "X")
                    block.position.x = numberIn (text, what, -1.0, 1.0);
                else if (axis == "Y")
                    block.position.y = numberIn (text, what, -1.0, 1.0);
                else if (axis == "Z")
                    block.position.z = numberIn (text, what, -1.0, 1.0);
                else
                    fail (where + " has a position coordinate '" + axis + "'");
            }
            for (auto* gain : childrenNamed (*blockElement, "gain"))
                block.gain = gainIn (*gain, where + "'s gain");
            // The value has three meanings: -1 glides over the whole block, 0 jumps at once, and a
            // positive number is the glide's length in seconds. jumpPosition set to 1 without an
            // interpolationLength gives 0; set to 0, it leaves -1.
            block.interpolation = -1.0; // over the whole block, unless it jumps
            for (auto* jump : childrenNamed (*blockElement, "jumpPosition"))
                if (flagIn (jump->getAllSubText(), where + "'s jumpPosition"))
                    block.interpolation = jump->hasAttribute ("interpolationLength")
                                              ? numberIn (jump->getStringAttribute ("interpolationLength"),
                                                          where + "'s interpolationLength", 0.0, 48.0 * 3600.0)
                                              : 0.0;
            for (const auto* extent : { "width", "height", "depth" })
                if (! childrenNamed (*blockElement, extent).empty())
                    note ("the extent (width, height, depth) of objects: each is rendered as a point");
            if (! childrenNamed (*blockElement, "screenRef").empty())
                note ("screen references (objects stand where their positions say)");
            if (! childrenNamed (*blockElement, "importance").empty())
                note ("the importance of blocks (everything is rendered)");
            for (const auto* other : { "objectDivergence", "zoneExclusion", "channelLock", "diffuse", "headLocked" })
                if (! childrenNamed (*blockElement, other).empty())
                    note (juce::String ("the ") + other + " of objects");
            // Has to run before the place is settled below, which falls back on this label. The
            // label may be a URN, so the LFE test looks at the part behind the last colon.
            for (auto* label : childrenNamed (*blockElement, "speakerLabel"))
            {
                format.speakerLabel = label->getAllSubText().trim();
                if (format.speakerLabel.fromLastOccurrenceOf (":", false, false).startsWith ("LFE"))
                    format.isLfe = true;
            }
            // The first block that yields a place settles it, and later blocks do not move the
            // loudspeaker. Coordinates go before the label; a label that placeOfLabel cannot read
            // leaves the place open for the next block.
            if (format.kind == Kind::directSpeakers && ! format.speakerPlace)
            {
                if (placed)
                    format.speakerPlace = block.position;
                else if (auto fromLabel = placeOfLabel (format.speakerLabel))
                    format.speakerPlace = fromLabel;
            }
            format.blocks.push_back (block);
        }
        // The last resort is the common table, by the channel's ID, for a channel the document
        // defines without saying where it stands. An LFE passes without a place; another
        // loudspeaker does not.
        if (format.kind == Kind::directSpeakers && ! format.speakerPlace)
        {
            if (const auto* speaker = commonSpeaker (id))
            {
                format.speakerPlace = Position {};
                format.speakerPlace->azimuth = speaker->azimuth;
                format.speakerPlace->elevation = speaker->elevation;
            }
            else if (! format.isLfe)
                fail ("audioChannelFormat " + id + " is a loudspeaker without a position or a label that places it");
        }
        if (format.kind == Kind::objects && format.blocks.empty())
            fail ("audioChannelFormat " + id + " is an object without an audioBlockFormat");
        return format;
    }

    // The channel format a track's reference leads to: AT_ through its stream format, or AC_
    // directly; common track formats (AT_yyyyxxxx_01) to their common channel.
    juce::String channelOfTrackReference (const juce::String& reference, const juce::String& from)
    {
        // Cuts a suffix off: "AC_00031001_01" becomes "AC_00031001", the form in which channel
        // formats are indexed.
        if (reference.startsWithIgnoreCase ("AC_"))
            return reference.substring (0, 11);
        if (! reference.startsWithIgnoreCase ("AT_"))
            fail (from + " refers to the track format '" + reference + "', which is not an ID");
        const auto track = trackFormats.find (reference);
        if (track == trackFormats.end())
        {
            // "AT_00010001_01" gives "AC_00010001". This is accepted if it is a common channel or
            // one the document defines, so a track format may be left out when its ID already
            // leads to the channel.
            const auto common = "AC_" + reference.substring (3, 11);
            if (commonSpeaker (common) != nullptr || isCommonBinaural (common) || channels.count (common) != 0)
                return common;
            fail (from + " refers to audioTrackFormat " + reference + ", which the document does not define");
        }
        // From track format to stream format to channel format, the first reference counts at both
        // steps and further ones are not looked at.
        const auto streamRefs = referencesIn (*track->second, "audioStreamFormatIDRef");
        if (streamRefs.isEmpty())
            fail ("audioTrackFormat " + reference + " names no audioStreamFormat");
        const auto& stream = find (streamFormats, streamRefs[0], "audioStreamFormat", "audioTrackFormat " + reference);
        const auto channelRefs = referencesIn (stream, "audioChannelFormatIDRef");
        if (channelRefs.isEmpty())
            fail ("audioStreamFormat " + streamRefs[0] + " names no audioChannelFormat");
        return channelRefs[0];
    }
};

// Searches depth-first, starting with the element itself, because the formats may be the root or
// lie inside wrapper elements. The first match in document order wins; null means there is none.
const juce::XmlElement* findFormats (const juce::XmlElement& element)
{
    if (localName (element) == "audioFormatExtended")
        return &element;
    for (auto* child : element.getChildIterator())
        if (auto* found = findFormats (*child))
            return found;
    return nullptr;
}

// What an object inherits from those around it. It is passed by value, so a nested object's
// changes do not reach its siblings or its parent.
struct Placing
{
    double gain = 1.0;
    bool mute = false;
    std::optional<double> start, duration;
};

// Gathers the tracks of one programme. Use a single reader for the whole programme: visited spans
// its contents, so an object that two contents share is read once.
class ProgrammeReader
{
public:
    ProgrammeReader (Document& d, const AdmChunks& c, const Options& o) : document (d), chunks (c), options (o) {}

    // Reads nested objects first and then the object's own track UIDs, so a child's tracks come
    // before its parent's in the list. The parameter path holds the chain of objects now being
    // read, for finding cycles, while visited holds those already met.
    void readObject (const juce::String& id, const juce::String& from, Placing placing, std::vector<juce::String>& path)
    {
        // Has to come before the visited test: an object on the path has been visited too, so in
        // the other order a cycle would end quietly instead of being reported.
        if (std::find (path.begin(), path.end(), id) != path.end())
            fail ("audioObject " + id + " contains itself (through "
                  + juce::StringArray (path.data(), (int) path.size()).joinIntoString (", ") + ")");
        // An object reached by a second route keeps the gain, mute and times of the first.
        if (! visited.insert (id).second)
            return; // in the programme twice, rendered once
        const auto object = document.object (id, from);
        // Gains multiply down the chain, so 0.5 inside 0.5 gives 0.25, and a mute anywhere above
        // holds. An object's own start or duration replaces the inherited one and is not added to
        // it.
        placing.gain *= object.gain;
        placing.mute = placing.mute || object.mute;
        if (object.start)
            placing.start = object.start;
        if (object.duration)
            placing.duration = object.duration;

        path.push_back (id);
        for (const auto& child : object.objects)
            readObject (child, "audioObject " + id, placing, path);
        // Keeps path to the ancestors alone, so a sibling that refers to the same child is not
        // taken for a cycle. A fault skips this, which is harmless as it ends the whole reading.
        path.pop_back();

        std::vector<Track> binaural;
        for (const auto& uid : object.trackUids)
        {
            const auto where = "audioObject " + id + "'s audioTrackUID " + uid;
            const auto entry = std::find_if (chunks.chna.begin(), chunks.chna.end(), [&] (const ChnaEntry& e) { return e.uid == uid; });
            if (entry == chunks.chna.end())
                fail (where + " is not in the file's 'chna' chunk, so its track is not known");
            // Tracks count from 0 here: with 8 channels 7 is the last valid one, and 8 fails with
            // a message that says track 9, as the chunk itself counts.
            if (entry->track >= options.fileChannels)
                fail ("the 'chna' chunk puts audioTrackUID " + uid + " on track " + juce::String (entry->track + 1) + "; the file has "
                      + juce::String (options.fileChannels));

            // Three sources in turn: the UID element's direct channel reference, its track format,
            // then the reference in the 'chna' entry. The last also serves a UID that the document
            // does not define.
            juce::String channelId;
            if (const auto uidElement = document.trackUids.find (uid); uidElement != document.trackUids.end())
            {
                const auto direct = referencesIn (*uidElement->second, "audioChannelFormatIDRef");
                const auto trackRefs = referencesIn (*uidElement->second, "audioTrackFormatIDRef");
                if (! direct.isEmpty())
                    channelId = direct[0];
                else if (! trackRefs.isEmpty())
                    channelId = document.channelOfTrackReference (trackRefs[0], "audioTrackUID " + uid);
            }
            if (channelId.isEmpty())
                channelId = document.channelOfTrackReference (entry->trackFormatRef, "the 'chna' entry of " + uid);
            const auto format = document.channel (channelId, where);

            // Comes before the mute test, so unsupported content is refused or noted in a muted
            // object too.
            if (format.kind == Kind::hoa || format.kind == Kind::matrix)
            {
                if (! options.skipUnsupported)
                    fail (where + " is " + describe (format.kind) + " content, which this tool does not render "
                          "(--skip-unsupported leaves it out)");
                document.note (describe (format.kind) + " content (audioObject " + id + ")");
                continue;
            }
            // Muting skips the track after its references have been checked, so a broken reference
            // in a muted object is still a fault.
            if (placing.mute)
                continue;

            Track track;
            track.name = object.name
                       + (format.kind == Kind::directSpeakers ? " " + format.speakerLabel.fromLastOccurrenceOf (":", false, false)
                                                              : juce::String());
            track.kind = format.kind;
            track.channel = entry->track;
            track.isLfe = format.isLfe;
            // Without a start on the object or around it the track begins at 0; a missing duration
            // stays empty and is not turned into 0.
            track.start = placing.start.value_or (0.0);
            track.duration = placing.duration;
            track.gain = placing.gain;
            // A loudspeaker gets a single block that holds its fixed place, and an LFE without a
            // place gets none. Objects take over their timed blocks as they were read.
            if (format.kind == Kind::directSpeakers && format.speakerPlace)
            {
                Block place;
                place.position = *format.speakerPlace;
                track.blocks.push_back (place);
            }
            else if (format.kind == Kind::objects)
                track.blocks = format.blocks;

            // Binaural tracks wait until the loop is done, because two of them become one entry.
            if (format.kind == Kind::binaural)
                binaural.push_back (track);
            else
                tracks.push_back (track);
        }
        // A binaural pair: its first track is the left ear, its second the right.
        if (! binaural.empty())
        {
            if (binaural.size() != 2)
                fail ("audioObject " + id + " has " + juce::String (binaural.size()) + " binaural tracks; a binaural pair has two");
            // Name, gain and times come from the first track; the second adds just its channel.
            // Both are from the same object, so these values agree anyway.
            auto pair = binaural[0];
            pair.secondChannel = binaural[1].channel;
            tracks.push_back (pair);
        }
    }

    Document& document;
    const AdmChunks& chunks;
    const Options& options;
    std::set<juce::String> visited;
    std::vector<Track> tracks;
};
} // namespace

// The switch has no default, so a compiler can warn when a new Kind lacks a text. The return
// behind it covers a value outside the enumeration.
juce::String describe (Kind kind)
{
    switch (kind)
    {
        case Kind::directSpeakers: return "DirectSpeakers";
        case Kind::matrix: return "Matrix";
        case Kind::objects: return "Objects";
        case Kind::hoa: return "HOA";
        case Kind::binaural: return "Binaural";
    }
    return {};
}

// X grows to the right and Y to the front, while azimuth grows to the left, hence the minus: x =
// -1, y = 1 gives atan2 (1, 1), 45 degrees, and x = 1, y = 0 gives -90. The height plays no part.
double Position::azimuthOnThePlan() const
{
    return cartesian ? juce::radiansToDegrees (std::atan2 (-x, y)) : azimuth;
}

// Height counts in the cartesian case: a corner at 1, 1, 1 is about 1.73 away, not 1.41.
double Position::distanceOnThePlan() const
{
    return cartesian ? std::sqrt (x * x + y * y + z * z) : distance;
}

// Needs chunks.axml to hold a value, as it is dereferenced unchecked;
// AdmChunks::describesTheTracks tells whether it does.
std::variant<Programme, Fault> readProgramme (const AdmChunks& chunks, const Options& options)
{
    auto parsed = StrictXml::parse (*chunks.axml);
    if (const auto* fault = std::get_if<StrictXml::Fault> (&parsed))
        return Fault { "the ADM document is not XML this tool reads: " + fault->describe() };
    // The tree stays owned by parsed, which lives to the end of the function; the pointers in
    // document and chosen depend on that.
    const auto& root = std::get<std::unique_ptr<juce::XmlElement>> (parsed);
    const auto* formats = findFormats (*root);
    if (formats == nullptr)
        return Fault { "the ADM document has no audioFormatExtended element" };

    Programme programme;
    try
    {
        // Built inside the try because indexing can already fail. It writes its notes straight
        // into programme.leftOut.
        Document document (*formats, programme.leftOut);
        const juce::XmlElement* chosen = nullptr;
        if (options.programmeId)
            chosen = &document.find (document.programmes, *options.programmeId, "audioProgramme", "--programme");
        else
            for (auto* element : formats->getChildIterator())
                if (localName (*element) == "audioProgramme")
                {
                    chosen = element;
                    break;
                }
        if (chosen == nullptr)
            return Fault { "the ADM document has no audioProgramme" };
        programme.id = chosen->getStringAttribute ("audioProgrammeID");
        programme.name = chosen->getStringAttribute ("audioProgrammeName", programme.id);

        ProgrammeReader reader (document, chunks, options);
        for (const auto& contentId : referencesIn (*chosen, "audioContentIDRef"))
        {
            const auto& content = document.find (document.contents, contentId, "audioContent", "audioProgramme " + programme.id);
            for (const auto& objectId : referencesIn (content, "audioObjectIDRef"))
            {
                // A fresh path for each top-level object, with a placing of gain 1, not muted and
                // without times; visited carries over inside the reader.
                std::vector<juce::String> path;
                reader.readObject (objectId, "audioContent " + contentId, {}, path);
            }
        }
        programme.tracks = std::move (reader.tracks);
    }
    catch (const Fault& fault)
    {
        return fault;
    }
    // Also reached when the references are sound but nothing is left to play, for example when the
    // objects are muted or --skip-unsupported left their content out.
    if (programme.tracks.empty())
        return Fault { "audioProgramme " + programme.id + " plays no track this tool can render" };
    return programme;
}
} // namespace tessaravine::adm
