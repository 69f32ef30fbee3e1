#pragma once

#include "RenderOptions.h"

#include "plugin/TessaravineAudioProcessor.h"

#include <functional>

struct LoadedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

std::variant<LoadedAudio, UsageError> loadAudioFile (const juce::File& file);

// Writes a WAV beside the target and moves it into place only when it is whole.
std::optional<UsageError> writeWavAtomically (const juce::File& target, const juce::AudioBuffer<float>& audio,
                                              double sampleRate, int bitsPerSample);

// Sets a parameter from a value in real units, through its value grid, as a host would.
void setParameterValue (TessaravineAudioProcessor& processor, const juce::String& id, float realValue);

using ProgressCallback = std::function<void (double fractionDone)>;

// Runs the plug-in's processor over the input (mono or stereo) and returns the stereo result.
// A valid presetState (a user preset's tree) is applied before the options' parameter values.
juce::AudioBuffer<float> renderThroughProcessor (const juce::AudioBuffer<float>& input, double sampleRate,
                                                 const RenderOptions& options, const juce::ValueTree& presetState = {},
                                                 const ProgressCallback& progress = {});

// The whole command: read, render, write. Returns an error for the user, or nothing on success.
std::optional<UsageError> runRender (const RenderOptions& options, const ProgressCallback& progress = {});

// The demo: a generated source placed in front, at the side, behind and orbiting.
std::optional<UsageError> writeDemo (const juce::File& folder, const ProgressCallback& progress = {});
