#pragma once

#include "AdmChunks.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <variant>

namespace tessaravine
{

class ShortReadWatch;

// An audio file opened for the render, its header checked against what the file holds.
struct OpenedInput
{
    std::shared_ptr<juce::AudioFormatReader> reader;
    ShortReadWatch* watch = nullptr; // owned by the reader
    juce::uint32 channelMask = 0;    // the WAV's loudspeakers, where it names them
    std::optional<AdmChunks> adm;    // the file's ADM, where it has one

    // Reads `block.getNumSamples()` frames from `startFrame`; an error names a file whose audio
    // ends before its header said it would.
    std::optional<UsageError> read (juce::AudioBuffer<float>& block, juce::int64 startFrame, const juce::String& name) const;
};

// More channels than any bed a mix is delivered in.
inline constexpr unsigned int mostChannels = 64;

// Opens a WAV or AIFF file of up to mostChannels channels at a rate the renderer runs at;
// refuses, naming the fault, what cannot be read as it stands.
std::variant<OpenedInput, UsageError> openInput (const juce::File& file);

juce::String quoted (const juce::File& file);
} // namespace tessaravine
