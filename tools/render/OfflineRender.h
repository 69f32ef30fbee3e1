#pragma once

#include "RenderOptions.h"

#include "engine/TessaravineAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

using namespace tessaravine;

// Sets a parameter from a value in real units, through its value grid, as a host would.
void setParameterValue (TessaravineAudioProcessor& processor, const juce::String& id, float realValue);
void setParameterValue (juce::RangedAudioParameter& parameter, float realValue);

using ProgressCallback = std::function<void (double fractionDone)>;

// Hands out the input block by block: fills `block` (the input's channel count, `numSamples`
// long) with the samples from `startSample` on. Returns an error to stop the render.
using AudioPull = std::function<std::optional<UsageError> (juce::AudioBuffer<float>& block, juce::int64 startSample)>;

struct RenderSource
{
    AudioPull pull;
    juce::int64 lengthInSamples = 0;
    int numChannels = 1;
    double sampleRate = 48000.0;
};

struct RenderSummary
{
    juce::int64 samplesWritten = 0; // frames
    juce::int64 clippedSamples = 0; // beyond full scale in an integer output
};

// Runs the plug-in's processor over the source, block by block, and writes the stereo result to
// `writer` as it goes, so memory stays the same however long the source. The input is followed by
// the plug-in's tail unless the options keep the input's length. A valid presetState (a user
// preset's tree) is applied before the options' parameter values.
std::variant<RenderSummary, UsageError> renderThroughProcessor (const RenderSource& source, const RenderOptions& options,
                                                                juce::AudioFormatWriter& writer,
                                                                const juce::ValueTree& presetState = {},
                                                                const ProgressCallback& progress = {});

// Writes a WAV beside the target through `produce` and moves it into place only when it is whole.
// The target must be a regular file or not exist yet; a symlink to one is followed.
using WavProducer = std::function<std::variant<RenderSummary, UsageError> (juce::AudioFormatWriter&)>;
std::variant<RenderSummary, UsageError> writeWavAtomically (const juce::File& target, double sampleRate,
                                                            int numChannels, int bitsPerSample,
                                                            const WavProducer& produce);

// The whole command: read, render, write. Returns what was written, or an error for the user.
std::variant<RenderSummary, UsageError> runRender (const RenderOptions& options, const ProgressCallback& progress = {});

// The demo: a generated source placed in front, at the side, behind and orbiting.
std::optional<UsageError> writeDemo (const juce::File& folder, const ProgressCallback& progress = {});
