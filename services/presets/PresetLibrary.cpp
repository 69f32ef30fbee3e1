/*
 * Keeps each edit to the library as a small function and replays the waiting ones over a fresh
 * read of the file, so edits made by other processes survive. The free functions convert between
 * XML, preset lists and live parameter values. PresetLibrary queues an edit, applies it to the
 * in-memory view at once, then locks, reads, replays, writes and unlocks. The queue is emptied
 * only after a successful write; until then the retries run the same path again. Selections are
 * held as a name plus occurrence, because an index could point elsewhere after a fresh read.
 */
#include "PresetLibrary.h"

#include "engine/ParameterTable.h"
#include "services/files/UserFolder.h"
#include "services/files/XmlFile.h"

namespace tessaravine
{

namespace
{
// These strings are the file format: reading matches the names that writing used, so changing one
// stops existing files or their entries from being recognised.
const juce::Identifier rootType { "TessaravinePresets" };
const juce::Identifier presetType { "Preset" };
const juce::Identifier currentProperty { "current" };
const juce::Identifier nameProperty { "name" };

// No library of real presets comes near this; anything larger is not ours.
constexpr juce::int64 largestPresetFile = 16 * 1024 * 1024;
} // namespace

// The ids double as property names inside each saved preset, so renaming one in the table leaves
// older presets without a value for that parameter.
const juce::StringArray presetParameterIds = [] {
    juce::StringArray ids;
    for (const auto& info : parameterTable)
        ids.add (info.id);
    return ids;
}();

juce::File getPresetFile()
{
    return getUserFolder().getChildFile ("UserPresets.xml");
}

// A null document with an empty `problem` means there is simply no file yet; callers must test
// `problem`, not an empty list, before deciding to write.
PresetFileContents readPresetFile (const juce::File& file)
{
    PresetFileContents contents;
    const auto xml = readOurXmlFile (file, largestPresetFile, "is not a well-formed preset file", rootType,
                                     "is not a Tessaravine preset file", contents.problem);
    if (xml == nullptr)
        return contents;

    const auto root = juce::ValueTree::fromXml (*xml);

    contents.currentPresetName = root.getProperty (currentProperty).toString();

    // Writing rebuilds the file from this list alone, so a child skipped here, of another type or
    // with a blank name, is gone after the next write.
    for (const auto& child : root)
    {
        if (child.getType() != presetType)
            continue;
        const auto name = child.getProperty (nameProperty).toString().trim();
        if (name.isNotEmpty())
            contents.presets.push_back ({ name, child.createCopy() });
    }

    // Keeps the rule that the current name is either empty or findable in the list.
    if (findPresetIndex (contents.presets, contents.currentPresetName) < 0)
        contents.currentPresetName.clear();
    return contents;
}

juce::Result writePresetFile (const juce::File& file, const PresetFileContents& contents)
{
    juce::ValueTree root (rootType);
    root.setProperty (currentProperty, contents.currentPresetName, nullptr);
    // A ValueTree can have only one parent, so each state is copied rather than moved out of the
    // caller's contents.
    for (const auto& preset : contents.presets)
        root.appendChild (preset.state.createCopy(), nullptr);

    const auto xml = root.createXml();
    if (xml == nullptr)
        return juce::Result::fail ("the library could not be turned into XML");

    return replaceXmlFile (file, *xml);
}

// The counter drops only on a name match, since && tests the name first. With A, B, A and
// occurrence 1, index 0 lowers it to 0 and index 2 is returned. An empty name gives -1, which is
// how "no preset" has no index.
int findPresetIndex (const std::vector<UserPreset>& presets, const juce::String& name, int occurrence)
{
    if (name.isEmpty() || occurrence < 0)
        return -1;
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name && occurrence-- == 0)
            return static_cast<int> (i);
    return -1;
}

// Takes the lowest free number, so gaps are filled: with "Preset 1" and "Preset 3" present it
// returns "Preset 2".
juce::String nextDefaultPresetName (const std::vector<UserPreset>& presets)
{
    for (int n = 1;; ++n)
    {
        const auto candidate = "Preset " + juce::String (n);
        if (findPresetIndex (presets, candidate) < 0)
            return candidate;
    }
}

// Numbers are appended to the whole base: a taken "Bass" becomes "Bass 2", while a taken "Bass 2"
// becomes "Bass 2 2".
juce::String uniquePresetName (const std::vector<UserPreset>& presets, const juce::String& requested)
{
    auto base = requested.trim();
    if (base.isEmpty())
        base = nextDefaultPresetName (presets);

    auto name = base;
    for (int n = 2; findPresetIndex (presets, name) >= 0; ++n)
        name = base + " " + juce::String (n);
    return name;
}

// Stores values in the parameters' own units, not normalised ones; applyPresetState() converts
// them back with convertTo0to1().
juce::ValueTree capturePresetState (juce::AudioProcessorValueTreeState& parameters, const juce::String& name)
{
    juce::ValueTree state (presetType);
    state.setProperty (nameProperty, name, nullptr);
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

    const float value = juce::jlimit (0.0f, 1.0f, normalisedValue);
    // The comparison is made after clamping, and returning here keeps the host from seeing a
    // gesture in which nothing moved.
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
        // A preset without a value for this parameter leaves it as it is rather than resetting it.
        if (! state.hasProperty (id))
            continue;

        const auto value = static_cast<float> (static_cast<double> (state.getProperty (id)));
        if (std::isnan (value))
            continue; // nothing sensible to set; the parameter keeps its value

        if (auto* parameter = parameters.getParameter (id))
            setParameterWithGesture (parameters, id, parameter->convertTo0to1 (value));
    }
}

PresetLibrary::PresetLibrary (juce::File presetFile, LostChangesReport reportLost)
    : reportLostChanges (std::move (reportLost)), file (std::move (presetFile))
{
}

PresetLibrary::~PresetLibrary()
{
    // Retries stop first, so none can touch the queue during the last attempt below.
    retries.stop();
    if (unwritten.empty() || writeUnwrittenChanges (finalLockWaitMilliseconds))
        return;

    // Changes of selection alone have no description, so losing only those is not reported.
    juce::StringArray lost;
    for (const auto& c : unwritten)
        if (c.description.isNotEmpty())
            lost.add (c.description);
    if (! lost.isEmpty() && reportLostChanges)
        reportLostChanges ("These preset changes could not be written before the plug-in was closed: "
                           + lost.joinIntoString (", ") + ".\n\n" + describeStatus());
}

const PresetFileContents& PresetLibrary::refresh()
{
    view = readPresetFile (file);
    // Taken once, and only from a readable file; after that, choices made by other instances no
    // longer move this one's selection.
    if (! selectionTaken && view.problem.isEmpty())
    {
        // A new instance starts from the last choice any instance made.
        writtenSelection = { view.currentPresetName, 0 };
        selectionTaken = true;
    }
    applyUnwritten (view);
    // With changes still waiting, a file that has become readable does not count as saved; the
    // next write attempt settles the status.
    if (view.problem.isNotEmpty())
        setStatus (Status::fileUnreadable, view.problem);
    else if (status == Status::fileUnreadable && unwritten.empty())
        setStatus (Status::saved);
    return view;
}

// Starts from the selection as last written, because the queued changes move it themselves and
// replaying from the present one would apply those moves twice.
void PresetLibrary::applyUnwritten (PresetFileContents& onto)
{
    selection = writtenSelection;
    for (const auto& c : unwritten)
        c.apply (onto, selection);
    // Only the working selection is cleared. writtenSelection stays, so a preset missing while the
    // file is unreadable is selected again once a later read finds it.
    if (findPresetIndex (onto.presets, selection.name, selection.occurrence) < 0)
        selection = {};
    onto.currentPresetName = selection.name;
}

void PresetLibrary::change (Change what)
{
    // A change made before the first refresh() also settles the selection, so the file's "current"
    // cannot replace it later.
    selectionTaken = true;
    unwritten.push_back (std::move (what));
    unwritten.back().apply (view, selection); // shown at once, whatever becomes of the file
    view.currentPresetName = selection.name;
    writeUnwrittenChanges();
}

bool PresetLibrary::writeUnwrittenChanges (int lockWaitMs)
{
    if (unwritten.empty())
        return true;

    // The lock spans both the read and the write; otherwise another process could write in between
    // and its presets would be overwritten.
    FileLock lock (file);
    if (! lock.enter (lockWaitMs))
    {
        setStatus (Status::waitingForLock);
        retries.schedule();
        return false;
    }

    // A file that could not be read is read again only once it has changed (up to 16 MB, twice a
    // second, would keep the window busy).
    if (status == Status::fileUnreadable && unreadableFileIsUnchanged())
    {
        lock.exit();
        retries.schedule();
        return false;
    }

    auto fresh = readPresetFile (file);
    if (fresh.problem.isNotEmpty())
    {
        // Never written over: it may hold presets that a fix (or the user) can still recover.
        lock.exit();
        // Remembered so that later retries can skip the read until existence, size or modification
        // time differs.
        unreadableFileStamp = stampOf (file);
        setStatus (Status::fileUnreadable, fresh.problem);
        retries.schedule();
        return false;
    }

    applyUnwritten (fresh);
    const auto written = writePresetFile (file, fresh);
    // Released before setStatus(), so that onChange handlers do not run while other processes are
    // kept waiting.
    lock.exit();
    view = std::move (fresh);
    if (written.failed())
    {
        setStatus (Status::writeFailed, written.getErrorMessage());
        retries.schedule();
        return false;
    }

    // Cleared before the status is announced, so a handler sees nothing waiting. A change left in
    // the queue would be replayed: a save of "Bass" would then add "Bass 2".
    unwritten.clear();
    writtenSelection = selection;
    setStatus (Status::saved);
    return true;
}

PresetLibrary::FileStamp PresetLibrary::stampOf (const juce::File& f)
{
    return { f.exists(), f.getSize(), f.getLastModificationTime().toMilliseconds() };
}

// A file that has been moved away counts as changed, so the next attempt finds no file and writes
// the waiting changes to a new one.
bool PresetLibrary::unreadableFileIsUnchanged() const
{
    const auto now = stampOf (file);
    return now.exists && now.exists == unreadableFileStamp.exists && now.size == unreadableFileStamp.size
        && now.modified == unreadableFileStamp.modified;
}

// Calls onChange even if the status is the same as before. A handler must therefore not call
// refresh() while the file is unreadable, as that would come straight back here.
void PresetLibrary::setStatus (Status newStatus, juce::String reason)
{
    status = newStatus;
    statusReason = std::move (reason);
    if (onChange)
        onChange();
}

juce::String PresetLibrary::describeStatus() const
{
    const auto path = file.getFullPathName();
    switch (status)
    {
        case Status::saved:
            return {};
        case Status::waitingForLock:
            return "Not saved yet: another window or host is writing the preset file. Trying again.";
        case Status::writeFailed:
            return "Not saved: " + statusReason + " (" + path + "). Your change is kept and tried again.";
        // The reasons for an unreadable file are sentence fragments that follow the path, such as
        // "is not a well-formed preset file", so new ones must begin with a verb.
        case Status::fileUnreadable:
            return "The preset file " + path + " " + statusReason
                 + ". It is kept as it is and nothing is saved to it: move it aside to start a new one"
                   + (unwritten.empty() ? juce::String (".") : juce::String (", and your unsaved change is written then."));
    }
    return {};
}

void PresetLibrary::save (const juce::String& requestedName, const juce::ValueTree& state)
{
    // The unique name is worked out at each replay, not once: if another instance has saved "Bass"
    // by the time this is written, the entry becomes "Bass 2" and is selected under that name.
    change ({ "saving '" + requestedName.trim() + "'", [requestedName, state] (PresetFileContents& c, PresetSelection& current) {
                 const auto name = uniquePresetName (c.presets, requestedName);
                 auto entry = state.createCopy();
                 entry.setProperty (nameProperty, name, nullptr);
                 c.presets.push_back ({ name, entry });
                 current = { name, 0 };
             } });
}

void PresetLibrary::updateCurrent (const juce::ValueTree& state)
{
    // Copied now, so that choosing another preset before the write succeeds does not redirect the
    // update.
    const auto target = selection;
    if (target.name.isEmpty())
        return;
    change ({ "updating '" + target.name + "'", [target, state] (PresetFileContents& c, PresetSelection&) {
                 const auto index = findPresetIndex (c.presets, target.name, target.occurrence);
                 if (index < 0)
                     return; // removed elsewhere in the meantime: nothing left to update
                 auto entry = state.createCopy();
                 // The passed state may carry another name; the entry keeps the one it is listed
                 // under.
                 entry.setProperty (nameProperty, target.name, nullptr);
                 c.presets[static_cast<size_t> (index)].state = entry;
             } });
}

void PresetLibrary::removeCurrent()
{
    const auto target = selection;
    if (target.name.isEmpty())
        return;
    change ({ "removing '" + target.name + "'", [target] (PresetFileContents& c, PresetSelection& current) {
                 const auto index = findPresetIndex (c.presets, target.name, target.occurrence);
                 if (index >= 0)
                     c.presets.erase (c.presets.begin() + index);
                 // Cleared even if the entry was already removed elsewhere, so the result is the
                 // same either way.
                 current = {};
             } });
}

// An index outside the view gives an empty selection, meaning no preset.
void PresetLibrary::choose (int index)
{
    PresetSelection chosen;
    if (index >= 0 && index < static_cast<int> (view.presets.size()))
    {
        chosen.name = view.presets[static_cast<size_t> (index)].name;
        // Counts earlier entries of the same name: for A, B, A and index 2 this gives occurrence
        // 1, which findPresetIndex() turns back into 2.
        for (int i = 0; i < index; ++i)
            chosen.occurrence += view.presets[static_cast<size_t> (i)].name == chosen.name ? 1 : 0;
    }
    change ({ {}, [chosen] (PresetFileContents&, PresetSelection& current) { current = chosen; } });
}
} // namespace tessaravine
