#pragma once

// The user preset library: named snapshots of the eight parameters, kept in one XML file shared
// by every instance for the same user, in every host and process. No GUI here: the editor and the
// render tool both use it.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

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
    juce::String currentPresetName; // empty, or the name of an entry

    // Why a file that exists gave no library ("is not a regular file", ...); empty when it was
    // read or does not exist yet.
    juce::String problem;
};

// <user application data>/Vantol Audio/Tessaravine/UserPresets.xml
juce::File getPresetFile();

// Reads the library. A missing, unreadable, oversized or malformed file, or anything at the path
// that is not a regular file, gives an empty one at once.
PresetFileContents readPresetFile (const juce::File& file);

// Writes the whole library through a temporary file, so a failed write leaves the old file whole.
bool writePresetFile (const juce::File& file, const PresetFileContents& contents);

int findPresetIndex (const std::vector<UserPreset>& presets, const juce::String& name);
juce::String nextDefaultPresetName (const std::vector<UserPreset>& presets);

// The trimmed name, or the next free default one, numbered until no entry has it.
juce::String uniquePresetName (const std::vector<UserPreset>& presets, const juce::String& requested);

juce::ValueTree capturePresetState (juce::AudioProcessorValueTreeState& parameters, const juce::String& name);

// Sets one parameter inside its own gesture, with host notification, only if it changes.
void setParameterWithGesture (juce::AudioProcessorValueTreeState& parameters, const juce::String& id,
                              float normalisedValue);

// Applies the values a preset holds; values that are not numbers are skipped.
void applyPresetState (juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& state);

// The library as one window (or tool) works with it. The file is the library: every change is
// applied to the file as it is now, not to what was read earlier, and written in one atomic
// replace, under a lock that other processes take as well, so two windows or two hosts never
// write over each other's presets. When the lock is not free within a short wait, the change is
// kept here (and shown) and written with the next one.
class PresetLibrary
{
public:
    explicit PresetLibrary (juce::File presetFile = getPresetFile());

    const juce::File& getFile() const noexcept { return file; }

    // What the file holds now, with this library's unwritten changes on top; also what
    // contents() returns from then on (until the first refresh, an empty library).
    const PresetFileContents& refresh();
    const PresetFileContents& contents() const noexcept { return view; }

    // Changes not in the file yet, for want of the lock or of a successful write: every change
    // tries to write them again, and so does this. Returns whether none are left.
    bool hasUnwrittenChanges() const noexcept { return ! unwritten.empty(); }
    bool writeUnwrittenChanges();

    // Adds a preset under the requested name (made unique against the file), holding the values
    // of `state`, and makes it the current one.
    void save (const juce::String& requestedName, const juce::ValueTree& state);
    // Replaces the values of the first entry with this name, which becomes the current one.
    void update (const juce::String& name, const juce::ValueTree& state);
    // Removes the first entry with this name; no preset is current afterwards.
    void remove (const juce::String& name);
    // Makes the named preset the current one; an empty name means none (Init).
    void setCurrent (const juce::String& name);

    // How long a change waits for another process to finish its own.
    static constexpr int lockWaitMilliseconds = 200;

private:
    using Change = std::function<void (PresetFileContents&)>;
    void change (Change what);

    juce::File file;
    std::vector<Change> unwritten;
    PresetFileContents view;
};
