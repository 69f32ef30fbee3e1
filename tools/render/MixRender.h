#pragma once

#include "SourceRender.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace tessaravine
{

using ProgressCallback = std::function<void (double fractionDone)>;

// Hands out an input block by block: fills `block` (the input's channel count) with its frames
// from `startFrame` on. Returns an error to stop the render.
using AudioPull = std::function<std::optional<UsageError> (juce::AudioBuffer<float>& block, juce::int64 startFrame)>;

// One file (or generated signal) the sources read, placed in the mix.
struct MixInput
{
    AudioPull pull;
    juce::int64 lengthInFrames = 0;
    int numChannels = 1;
    juce::int64 startSample = 0; // where its first frame falls in the mix
};

// A gain that changes over the mix: straight lines between its points (two at one sample are a
// step), the first point's gain before them and the last one's after.
struct GainPoint
{
    juce::int64 sample = 0;
    float gain = 1.0f;
};

// One source of the mix: one or two of an input's channels, through its own Tessaravine, or passed
// to the ears as they are: an LFE channel to both, a binaural pair each to its own.
struct MixSource
{
    juce::String name;
    size_t input = 0;
    int firstChannel = 0;
    float gain = 1.0f; // on the input, before the render
    bool direct = false;
    SourceSetup setup;            // its inputChannels are the channels taken
    int secondChannel = -1;       // the second channel taken, where it is not the one after the first
    std::vector<GainPoint> gains; // over the mix, times `gain`; none: `gain` alone
};

struct MixPlan
{
    std::vector<MixInput> inputs;
    std::vector<MixSource> sources;
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool keepLength = false; // otherwise the plug-in's tail follows the last input
    int threads = 1;
};

struct RenderSummary
{
    juce::int64 samplesWritten = 0; // frames
    juce::int64 clippedSamples = 0; // beyond full scale in an integer output
};

// The error that stops the work once a signal asked for it: the caller's temporary outputs go
// with it.
std::optional<UsageError> interruptionError();

// Renders every source and writes their sum, in the plan's order, to `mix` and each source's own
// render to its stem writer (where there is one), chunk by chunk: memory stays the same however
// long the inputs. The sources of a chunk render on the plan's threads; the sum does not depend
// on how many there are.
std::variant<RenderSummary, UsageError> renderMix (const MixPlan& plan, juce::AudioFormatWriter& mix,
                                                   const std::vector<juce::AudioFormatWriter*>& stems = {},
                                                   const ProgressCallback& progress = {});
} // namespace tessaravine
