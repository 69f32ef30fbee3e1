#pragma once

// The user preset library: named snapshots of the eight parameters, kept in one XML file shared
// by every instance for the same user, in every host and process. No GUI here: the editor and the
// render tool both use it.

#include "services/files/RetriedWrite.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace tessaravine
{

struct UserPreset
{
    juce::String name;      // trimmed, never empty
    juce::ValueTree state;  // type "Preset": "name" and the parameter values as properties
};

// The parameters a preset captures, resets and applies, in this order.
extern const juce::StringArray presetParameterIds;

struct PresetFileContents
{
    std::vector<UserPreset> presets;
    juce::String currentPresetName; // the file's "current": empty, or the name of an entry

    // Why a file that exists gave no library ("is not a regular file", ...); empty when it was
    // read or does not exist yet. Such a file is never written over.
    juce::String problem;
};

// <user application data>/Vantol Audio/Tessaravine/UserPresets.xml
juce::File getPresetFile();

// Reads the library. A missing file gives an empty one; a file that cannot be read whole (not a
// regular file, oversized, malformed, in an encoding this reader does not know) gives an empty one
// and says why in `problem`. XML in UTF-8, UTF-16, ISO-8859-1, Windows-1252 or US-ASCII is read.
PresetFileContents readPresetFile (const juce::File& file);

// Writes the whole library, as UTF-8, through a temporary file in the folder of the file it
// replaces (a symlink is followed, so the link stays a link), keeping the old file's permissions.
// A failed write leaves the old file whole and says why. Call it only while holding the library's
// lock: it also removes temporary files that an interrupted write of ours left in that folder.
juce::Result writePresetFile (const juce::File& file, const PresetFileContents& contents);

// The first entry with this name, or with `occurrence` > 0 the entry after that many others of
// the same name; -1 if there is none.
int findPresetIndex (const std::vector<UserPreset>& presets, const juce::String& name, int occurrence = 0);
juce::String nextDefaultPresetName (const std::vector<UserPreset>& presets);

// The trimmed name, or the next free default one, numbered until no entry has it.
juce::String uniquePresetName (const std::vector<UserPreset>& presets, const juce::String& requested);

juce::ValueTree capturePresetState (juce::AudioProcessorValueTreeState& parameters, const juce::String& name);

// Sets one parameter inside its own gesture, with host notification, only if it changes.
void setParameterWithGesture (juce::AudioProcessorValueTreeState& parameters, const juce::String& id,
                              float normalisedValue);

// Applies the values a preset holds; values that are not numbers are skipped.
void applyPresetState (juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& state);

// One entry of the library, also among entries of the same name: the name, and how many entries
// of that name come before it.
struct PresetSelection
{
    juce::String name; // empty: no preset (Init)
    int occurrence = 0;

    bool operator== (const PresetSelection& other) const { return name == other.name && occurrence == other.occurrence; }
};

// The library as one plug-in instance (or tool) works with it. The file is the library: every
// change is applied to the file as it is now, not to what was read earlier, and written in one
// atomic replace, under a lock that other processes take as well, so two windows or two hosts
// never write over each other's presets.
//
// Each instance has its own current preset: what it chose or saved last. The file's "current"
// records the last choice of any instance, which a new instance starts from.
//
// A change that cannot be written yet (another process holds the lock, the disk is full, the
// file exists but cannot be read whole) is kept, shown, and tried again every half second until it
// is written, with or without a window (RetriedWrite); a file that cannot be read is never written
// over. The library lives on the message thread; it may be destroyed on any thread.
class PresetLibrary
{
public:
    // Tells the user about changes that could not be written before the instance went away. No
    // service opens a window: the plug-in's maker passes a message box (formats/TessaravinePlugin.cpp),
    // tests their own log; without one, nobody is told.
    using LostChangesReport = std::function<void (const juce::String& message)>;

    explicit PresetLibrary (juce::File presetFile = getPresetFile(), LostChangesReport reportLostChanges = {});
    // A last attempt at what is still unwritten; what cannot be written even then is reported.
    ~PresetLibrary();

    const juce::File& getFile() const noexcept { return file; }

    // What the file holds now, with this library's unwritten changes on top; also what
    // contents() returns from then on (until the first refresh, an empty library).
    const PresetFileContents& refresh();
    const PresetFileContents& contents() const noexcept { return view; }

    // This instance's current preset, and its index in contents() (-1 for none).
    const PresetSelection& current() const noexcept { return selection; }
    int currentIndex() const noexcept { return findPresetIndex (view.presets, selection.name, selection.occurrence); }

    enum class Status
    {
        saved,          // nothing is waiting
        waitingForLock, // another window or host is writing the file
        writeFailed,    // the last write failed: disk full, no permission, ...
        fileUnreadable, // the file exists but cannot be read whole, so it is not written over
    };
    Status getStatus() const noexcept { return status; }
    // For the window: what is wrong, where, and what the user can do; empty when all is saved.
    juce::String describeStatus() const;
    // Called on the message thread whenever the status or the library changes.
    std::function<void()> onChange;

    // Changes not in the file yet. Every change tries to write them again, and so does the retry
    // timer and this. Returns whether none are left.
    bool hasUnwrittenChanges() const noexcept { return ! unwritten.empty(); }
    bool writeUnwrittenChanges (int lockWaitMs = lockWaitMilliseconds);

    // Adds a preset under the requested name (made unique against the file), holding the values
    // of `state`, and makes it the current one.
    void save (const juce::String& requestedName, const juce::ValueTree& state);
    // Replaces the values of the current preset.
    void updateCurrent (const juce::ValueTree& state);
    // Removes the current preset; none is current afterwards.
    void removeCurrent();
    // Makes the entry at this index of contents() the current one; -1 means none (Init).
    void choose (int index);

    // How long a change waits for another process to finish its own, and how long the last
    // attempt waits when the instance goes away.
    static constexpr int lockWaitMilliseconds = 200;
    static constexpr int finalLockWaitMilliseconds = 2000;

private:
    LostChangesReport reportLostChanges;

    struct Change
    {
        juce::String description; // "saving 'Bass'"; empty for a change of the current preset alone
        std::function<void (PresetFileContents&, PresetSelection&)> apply;
    };
    void change (Change what);
    void applyUnwritten (PresetFileContents& onto);
    void setStatus (Status newStatus, juce::String reason = {});

    // What the file looked like when it could not be read.
    struct FileStamp
    {
        bool exists = false;
        juce::int64 size = 0, modified = 0;
    };
    static FileStamp stampOf (const juce::File& f);
    bool unreadableFileIsUnchanged() const;

    juce::File file;
    FileStamp unreadableFileStamp;
    std::vector<Change> unwritten;
    PresetFileContents view;
    PresetSelection selection, writtenSelection; // now, and as of the last write
    bool selectionTaken = false; // until then, the file's "current" is this instance's
    Status status = Status::saved;
    juce::String statusReason;
    // Last: no retry runs once the rest of the library starts to go.
    RetriedWrite retries { [this] { return writeUnwrittenChanges(); }, RetriedWrite::Where::messageThread };
};
} // namespace tessaravine
