#pragma once

#include "MixRender.h"

#include <functional>

namespace tessaravine
{

// WAV files written beside their places and moved there only when all are whole: a render that
// fails or is stopped leaves whatever was at their places as it was, and no temporary behind.
class PendingWavFiles
{
public:
    PendingWavFiles() = default;
    PendingWavFiles (const PendingWavFiles&) = delete;
    PendingWavFiles& operator= (const PendingWavFiles&) = delete;

    // A writer for the target, which must be a regular file or not exist yet (a symlink to one is
    // followed). The writer lives as long as this object.
    std::variant<juce::AudioFormatWriter*, UsageError> add (const juce::File& target, double sampleRate, int numChannels,
                                                            int bitsPerSample);

    // Flushes every file and moves each into place.
    std::optional<UsageError> finish();

private:
    struct Pending
    {
        juce::File target, destination;
        std::unique_ptr<juce::TemporaryFile> temporary;
        juce::FileOutputStream* stream = nullptr; // owned by the writer
        std::unique_ptr<juce::AudioFormatWriter> writer;
    };
    std::vector<Pending> files;
};

// Writes one WAV through `produce`, as PendingWavFiles does.
using WavProducer = std::function<std::variant<RenderSummary, UsageError> (juce::AudioFormatWriter&)>;
std::variant<RenderSummary, UsageError> writeWavAtomically (const juce::File& target, double sampleRate,
                                                            int numChannels, int bitsPerSample,
                                                            const WavProducer& produce);

struct RenderResult
{
    RenderSummary summary;
    juce::StringArray leftOut; // parts of the input that were not rendered, for the user
};

// The whole command: read, render, write. Returns what was written, or an error for the user.
std::variant<RenderResult, UsageError> runRender (const RenderOptions& options, const ProgressCallback& progress = {});

// The demo: a generated source placed in front, at the side, behind and orbiting.
std::optional<UsageError> writeDemo (const juce::File& folder, const ProgressCallback& progress = {});
} // namespace tessaravine
