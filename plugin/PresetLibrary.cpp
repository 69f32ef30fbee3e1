/*
 * Stores parameter snapshots as value trees in one XML file and puts them back through host
 * gestures. Reading turns an unusable file into empty contents with a reason; writing rebuilds the
 * whole document. PresetLibrary keeps each edit as a function over the contents, not as finished
 * contents. An edit runs at once on the view, then again on a fresh read of the file under the
 * lock, and stays queued in order until a write succeeds, so these functions must bear being run
 * several times.
 */
#include "PresetLibrary.h"

#include "ParameterTable.h"
#include "RegularFileReader.h"
#include "TextSafety.h"

namespace
{
const juce::Identifier rootType { "TessaravinePresets" };
const juce::Identifier presetType { "Preset" };
const juce::Identifier currentProperty { "current" };
const juce::Identifier nameProperty { "name" };

// No library of real presets comes near this; anything larger is not ours.
constexpr juce::int64 largestPresetFile = 16 * 1024 * 1024;

std::unique_ptr<juce::XmlElement> parseWithinLimits (const juce::File& file, juce::String& problem)
{
    const auto read = readRegularFile (file, largestPresetFile);
    if (read.problem != FileReadProblem::none)
    {
        // A file that does not exist yet is the normal first run, so it gives no problem text.
        if (read.problem != FileReadProblem::missing)
            problem = describeProblem (read.problem, largestPresetFile);
        return nullptr;
    }

    const auto& bytes = read.bytes;
    auto xml = TextSafety::isSafeXml (static_cast<const char*> (bytes.getData()), bytes.getSize())
                   ? juce::parseXML (bytes.toString())
                   : nullptr;
    if (xml == nullptr)
        problem = "is not a well-formed preset file";
    return xml;
}
} // namespace

// The order is that of parameterTable, so a row added there is captured and applied without a
// change here.
const juce::StringArray presetParameterIds = [] {
    juce::StringArray ids;
    for (const auto& info : parameterTable)
        ids.add (info.id);
    return ids;
}();

juce::File getPresetFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Vantol Audio")
        .getChildFile ("Tessaravine")
        .getChildFile ("UserPresets.xml");
}

PresetFileContents readPresetFile (const juce::File& file)
{
    PresetFileContents contents;
    const auto xml = parseWithinLimits (file, contents.problem);
    if (xml == nullptr)
        return contents;

    const auto root = juce::ValueTree::fromXml (*xml);
    if (! root.isValid() || root.getType() != rootType)
    {
        contents.problem = "is not a Tessaravine preset file";
        return contents;
    }

    contents.currentPresetName = root.getProperty (currentProperty).toString();

    for (const auto& child : root)
    {
        if (child.getType() != presetType)
            continue;
        // Only the list's copy of the name is trimmed; the tree keeps its own property. Entries
        // with the same name are all kept, and lookups find the first.
        const auto name = child.getProperty (nameProperty).toString().trim();
        if (name.isNotEmpty())
            contents.presets.push_back ({ name, child.createCopy() });
    }

    if (findPresetIndex (contents.presets, contents.currentPresetName) < 0)
        contents.currentPresetName.clear();
    return contents;
}

bool writePresetFile (const juce::File& file, const PresetFileContents& contents)
{
    juce::ValueTree root (rootType);
    root.setProperty (currentProperty, contents.currentPresetName, nullptr);
    // A ValueTree node can have only one parent, so copies go under the new root and the caller's
    // trees stay as they were.
    for (const auto& preset : contents.presets)
        root.appendChild (preset.state.createCopy(), nullptr);

    const auto xml = root.createXml();
    if (xml == nullptr)
        return false;

    file.getParentDirectory().createDirectory();
    return xml->writeTo (file, juce::XmlElement::TextFormat());
}

int findPresetIndex (const std::vector<UserPreset>& presets, const juce::String& name)
{
    if (name.isEmpty())
        return -1;
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name)
            return static_cast<int> (i);
    return -1;
}

juce::String nextDefaultPresetName (const std::vector<UserPreset>& presets)
{
    // Gaps are filled: with "Preset 1" and "Preset 3" taken, this gives "Preset 2".
    for (int n = 1;; ++n)
    {
        const auto candidate = "Preset " + juce::String (n);
        if (findPresetIndex (presets, candidate) < 0)
            return candidate;
    }
}

juce::String uniquePresetName (const std::vector<UserPreset>& presets, const juce::String& requested)
{
    auto base = requested.trim();
    if (base.isEmpty())
        base = nextDefaultPresetName (presets);

    auto name = base;
    // The number is added to the base, not to the last try: with "Hall" and "Hall 2" taken, the
    // result is "Hall 3".
    for (int n = 2; findPresetIndex (presets, name) >= 0; ++n)
        name = base + " " + juce::String (n);
    return name;
}

juce::ValueTree capturePresetState (juce::AudioProcessorValueTreeState& parameters, const juce::String& name)
{
    juce::ValueTree state (presetType);
    state.setProperty (nameProperty, name, nullptr);
    // Values are stored in each parameter's own units, not as 0 to 1; applyPresetState converts
    // them with the range in force when it runs.
    for (const auto& id : presetParameterIds)
        if (auto* value = parameters.getRawParameterValue (id))
            state.setProperty (id, static_cast<double> (value->load()), nullptr);
    return state;
}

void setParameterWithGesture (juce::AudioProcessorValueTreeState& parameters, const juce::String& id,
                              float normalisedValue)
{
    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    // NaN passes through jlimit, so callers must keep it out, as applyPresetState does.
    const float value = juce::jlimit (0.0f, 1.0f, normalisedValue);
    // 0.5000005 against 0.5 counts as equal, so loading a preset that already matches sends the
    // host no gestures.
    if (std::abs (parameter->getValue() - value) <= 1e-6f)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
}

void applyPresetState (juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& state)
{
    for (const auto& id : presetParameterIds)
    {
        if (! state.hasProperty (id))
            continue;

        const auto value = static_cast<float> (static_cast<double> (state.getProperty (id)));
        if (std::isnan (value))
            continue; // nothing sensible to set; the parameter keeps its value

        if (auto* parameter = parameters.getParameter (id))
            setParameterWithGesture (parameters, id, parameter->convertTo0to1 (value));
    }
}

PresetLibrary::PresetLibrary (juce::File presetFile) : file (std::move (presetFile))
{
}

const PresetFileContents& PresetLibrary::refresh()
{
    // Reading needs no lock, since a write replaces the file whole. Starting from the file, not
    // from the old view, keeps a queued save from being added twice.
    view = readPresetFile (file);
    for (const auto& what : unwritten)
        what (view);
    return view;
}

void PresetLibrary::change (Change what)
{
    what (view); // shown at once, whatever becomes of the file
    unwritten.push_back (std::move (what));
    writeUnwrittenChanges();
}

bool PresetLibrary::writeUnwrittenChanges()
{
    if (unwritten.empty())
        return true;

    // A lock file beside the preset file. (JUCE takes an absolute name as the lock file's path on
    // Linux; on Windows the name is that of a system-wide mutex.)
    juce::InterProcessLock lock (file.getFullPathName() + ".lock");
    if (! lock.enter (lockWaitMilliseconds))
        return false;

    // Read only once the lock is held, so that presets another process has just written are
    // carried into this write.
    auto fresh = readPresetFile (file);
    for (const auto& pending : unwritten)
        pending (fresh);
    // A failed write leaves the previous file whole; the changes wait for the next one.
    const bool written = writePresetFile (file, fresh);
    if (written)
        unwritten.clear();
    lock.exit();
    view = std::move (fresh);
    return written;
}

void PresetLibrary::save (const juce::String& requestedName, const juce::ValueTree& state)
{
    // The name is settled inside the function, against the contents it runs on: the view may show
    // "Hall" while the file, where another window saved one, gets "Hall 2".
    change ([requestedName, state] (PresetFileContents& c) {
        const auto name = uniquePresetName (c.presets, requestedName);
        // Each run makes its own copy, because the captured tree is used again if the edit is
        // replayed and must not take on this name.
        auto entry = state.createCopy();
        entry.setProperty (nameProperty, name, nullptr);
        c.presets.push_back ({ name, entry });
        c.currentPresetName = name;
    });
}

void PresetLibrary::update (const juce::String& name, const juce::ValueTree& state)
{
    change ([name, state] (PresetFileContents& c) {
        const auto index = findPresetIndex (c.presets, name);
        if (index < 0)
            return; // removed elsewhere in the meantime: nothing left to update
        auto entry = state.createCopy();
        entry.setProperty (nameProperty, name, nullptr);
        c.presets[static_cast<size_t> (index)].state = entry;
        c.currentPresetName = name;
    });
}

void PresetLibrary::remove (const juce::String& name)
{
    change ([name] (PresetFileContents& c) {
        const auto index = findPresetIndex (c.presets, name);
        if (index >= 0)
            c.presets.erase (c.presets.begin() + index);
        // Removing an entry ends the selection even if another preset was current; the second test
        // also clears a current name whose entry is already gone.
        if (index >= 0 || c.currentPresetName == name)
            c.currentPresetName.clear();
    });
}

void PresetLibrary::setCurrent (const juce::String& name)
{
    change ([name] (PresetFileContents& c) {
        // A name with no entry, perhaps removed by another window, selects nothing, so the current
        // name does not point at a missing preset.
        c.currentPresetName = findPresetIndex (c.presets, name) >= 0 ? name : juce::String();
    });
}
