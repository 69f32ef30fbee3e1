#pragma once

// The user preset library: named snapshots of the eight parameters, kept in one XML file shared
// by every instance for the same user. No GUI here: the editor and the render tool both use it.

#include <juce_audio_processors/juce_audio_processors.h>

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
