#pragma once

// The chunks of a WAV, RF64 or BW64 file that carry its ADM (ITU-R BS.2088): 'chna', which ties
// the file's tracks to the ADM's track UIDs, and 'axml', the ADM document itself.

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>
#include <vector>

namespace tessaravine
{

struct ChnaEntry
{
    int track = 0; // 0-based channel of the file
    juce::String uid, trackFormatRef, packFormatRef;
};

struct AdmChunks
{
    bool isBw64 = false; // the file says "BW64" where an RF64 file says "RF64"
    std::vector<ChnaEntry> chna;
    bool hasChna = false;
    std::optional<juce::String> axml;
    // Where the 'axml' and 'iXML' chunks start: JUCE's reader parses their XML, so it is shown
    // them as chunks to skip; the ADM's XML is read by StrictXml alone.
    std::vector<juce::int64> xmlChunkHeaders;

    // Both chunks: the file's tracks are what its ADM says.
    bool describesTheTracks() const noexcept { return axml && hasChna; }
};

struct AdmChunkFault
{
    juce::String problem; // reads after the file's name
};

// Far larger than the ADM of any real programme; a larger one is refused, not read into memory.
inline constexpr juce::int64 largestAxmlBytes = 32 * 1024 * 1024;

// Empty when the file is not a RIFF, RF64 or BW64 file.
std::optional<std::variant<AdmChunks, AdmChunkFault>> readAdmChunks (juce::InputStream& file);
} // namespace tessaravine
