#pragma once

// What a WAV file's chunks say, read before any audio reader sees the file. Writers leave broken
// containers behind (a recorder that was stopped, a tool that wrote the wrong size): each is either
// read as other audio tools read it, or refused with the fault named, never turned into silence or
// into another chunk's bytes played as audio.

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>

namespace tessaravine
{

struct WavLayout
{
    juce::int64 dataStart = 0; // first byte of the audio data
    juce::int64 dataBytes = 0; // as the data chunk declares it
    // The RIFF header's own size ends before the audio does (writers that never went back to fill
    // it in): the chunks are read to the end of the file instead.
    std::optional<juce::uint32> correctedRiffSize;
};

struct WavFault
{
    juce::String problem; // reads after the file's name: "has no 'data' chunk ..."
};

// Empty when the file is not a plain RIFF WAVE file (AIFF, RF64): those are left to their readers.
std::optional<std::variant<WavLayout, WavFault>> inspectWavContainer (juce::InputStream& file);
} // namespace tessaravine
