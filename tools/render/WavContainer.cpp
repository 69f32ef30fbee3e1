#include "WavContainer.h"

#include <algorithm>
#include <cstring>

namespace tessaravine
{

namespace
{
struct ChunkHeader
{
    char id[4];
    juce::uint32 size;
};

std::optional<ChunkHeader> readHeader (juce::InputStream& in)
{
    ChunkHeader header {};
    if (in.read (header.id, 4) != 4)
        return std::nullopt;
    juce::uint8 size[4];
    if (in.read (size, 4) != 4)
        return std::nullopt;
    // The size is stored low byte first, whatever the host's byte order: 10 27 00 00 in hex is
    // 10000.
    header.size = juce::ByteOrder::littleEndianInt (size);
    return header;
}

bool is (const ChunkHeader& header, const char* id)
{
    return std::memcmp (header.id, id, 4) == 0;
}

// Chunk names are four printable ASCII characters; anything else is not a chunk header.
bool looksLikeAChunk (const ChunkHeader& header)
{
    for (const auto c : header.id)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

juce::String nameOf (const ChunkHeader& header)
{
    return "'" + juce::String (header.id, 4) + "'";
}

// What may follow the last chunk without being one: a pad of fewer than eight bytes, or an ID3
// tag that some tools append to the file as it stands.
bool isHarmlessTrailer (juce::InputStream& in, juce::int64 from, juce::int64 fileSize)
{
    if (fileSize - from < 8)
        return true;
    in.setPosition (from);
    char start[3] = {};
    // The tag's fourth byte is a version number, not a printable character, so looksLikeAChunk
    // turns it down and the walk ends up asking here.
    return in.read (start, 3) == 3 && std::memcmp (start, "ID3", 3) == 0;
}

WavFault fault (const juce::String& problem)
{
    return WavFault { problem };
}

juce::String dataSizeRunsOn (const WavLayout& layout)
{
    return "has a 'data' chunk whose size (" + juce::String (layout.dataBytes)
         + " bytes) runs into the chunk after it, so that size is probably wrong";
}

bool isZeroPad (juce::InputStream& in, juce::int64 from, juce::int64 fileSize)
{
    in.setPosition (from);
    for (auto i = from; i < fileSize; ++i)
        if (in.readByte() != 0)
            return false;
    return true;
}
} // namespace

std::optional<std::variant<WavLayout, WavFault>> inspectWavContainer (juce::InputStream& in)
{
    const auto fileSize = in.getTotalLength();
    in.setPosition (0);
    const auto riff = readHeader (in);
    char wave[4] = {};
    if (! riff || ! is (*riff, "RIFF") || in.read (wave, 4) != 4 || std::memcmp (wave, "WAVE", 4) != 0)
        return std::nullopt;

    std::optional<juce::int64> formatAt;
    std::optional<WavLayout> layout;
    juce::int64 position = 12;
    while (fileSize - position >= 8)
    {
        in.setPosition (position);
        const auto header = readHeader (in);
        if (! header)
            break;
        const auto bodyStart = position + 8;
        const auto bodyEnd = bodyStart + static_cast<juce::int64> (header->size);

        if (! looksLikeAChunk (*header))
        {
            if (layout && isHarmlessTrailer (in, position, fileSize))
                break;
            return fault (layout ? "has bytes after its audio data that are not a chunk, so the 'data' chunk's size "
                                   "(" + juce::String (layout->dataBytes) + " bytes) is probably wrong"
                                 : "is damaged: byte " + juce::String (position) + " should start a chunk and does not");
        }

        if (is (*header, "fmt "))
        {
            if (! formatAt)
                formatAt = position;
        }
        else if (is (*header, "data") && ! layout)
        {
            if (! formatAt)
                return fault ("has its 'data' chunk before its 'fmt ' chunk, so the audio's format is not known "
                              "where it starts (re-save it with an audio editor)");
            if (bodyEnd > fileSize)
                return fault ("is truncated: its 'data' chunk declares " + juce::String (header->size)
                              + " bytes of audio, but only " + juce::String (fileSize - bodyStart) + " follow");
            if (header->size == 0)
                return fault ("holds no audio: its 'data' chunk is empty");
            layout = WavLayout { bodyStart, header->size, std::nullopt };
        }
        else if (bodyEnd > fileSize && ! layout)
        {
            return fault ("is truncated: its " + nameOf (*header) + " chunk runs past the end of the file, before any audio");
        }
        else if (bodyEnd > fileSize)
        {
            // After the audio, a chunk that cannot fit is most often no chunk at all: a 'data' size
            // that runs into the chunk after it lands in that chunk's bytes.
            return fault (dataSizeRunsOn (*layout));
        }

        position = bodyEnd + (header->size & 1);
    }
    // Fewer than eight bytes after the last chunk are a pad, which writers leave as zeros; other
    // bytes there are the end of a chunk the 'data' size ran into.
    if (layout && position < fileSize && ! isZeroPad (in, position, fileSize))
        return fault (dataSizeRunsOn (*layout));

    if (! formatAt)
        return fault ("has no 'fmt ' chunk, so the format of its audio is not known");
    if (! layout)
        return fault ("has no 'data' chunk: there is no audio in it");

    const auto riffEnd = 8 + static_cast<juce::int64> (riff->size);
    if (riffEnd < layout->dataStart + layout->dataBytes)
        layout->correctedRiffSize = static_cast<juce::uint32> (std::min<juce::int64> (fileSize - 8, 0xffffffffLL));
    return layout;
}
} // namespace tessaravine
