/*
 * Walks the top-level chunks of a WAV-family stream and gathers the two that carry the ADM,
 * leaving the audio unread. readAdmChunks checks the 12-byte form header, then steps from chunk to
 * chunk by their declared sizes; a 'chna' body goes through parseChna, while an 'axml' body is
 * kept as text and not parsed here. The outcome is no value for a file of another form, an
 * AdmChunkFault for a damaged ADM chunk or a missing 'ds64', and otherwise an AdmChunks, which may
 * be empty.
 */
#include "AdmChunks.h"

#include <cstring>

namespace tessaravine
{
namespace
{
// The fields are fixed-width and need not end in a zero byte, so the scan stops at length too: a
// 12-byte UID that fills its field is read whole, without running into the next.
juce::String fixedText (const char* bytes, int length)
{
    int n = 0;
    while (n < length && bytes[n] != 0)
        ++n;
    return juce::String (juce::CharPointer_ASCII (bytes), static_cast<size_t> (n)).trim();
}

std::variant<std::vector<ChnaEntry>, AdmChunkFault> parseChna (const juce::MemoryBlock& body)
{
    // uint16 track count, uint16 UID count, then 40-byte entries: uint16 track index (from 1),
    // the track UID (12), track format (14) and pack format (11) references, a pad byte.
    constexpr size_t entryBytes = 40;
    if (body.getSize() < 4)
        return AdmChunkFault { "has a 'chna' chunk too short to hold its counts" };
    const auto* bytes = static_cast<const char*> (body.getData());
    const auto uids = juce::ByteOrder::littleEndianShort (bytes + 2);
    // The declared count must fit the body before an entry is read: 2 UIDs need 4 + 80 = 84 bytes.
    // Bytes left over behind them are ignored.
    if (body.getSize() < 4 + entryBytes * uids)
        return AdmChunkFault { "has a 'chna' chunk that declares " + juce::String (uids) + " track UIDs but holds "
                               + juce::String ((body.getSize() - 4) / entryBytes) };
    std::vector<ChnaEntry> entries;
    for (size_t i = 0; i < uids; ++i)
    {
        const auto* entry = bytes + 4 + entryBytes * i;
        ChnaEntry e;
        // Track 1 in the chunk becomes channel 0; an index of 0 becomes -1 and is dropped below.
        e.track = juce::ByteOrder::littleEndianShort (entry) - 1;
        e.uid = fixedText (entry + 2, 12);
        e.trackFormatRef = fixedText (entry + 14, 14);
        e.packFormatRef = fixedText (entry + 28, 11);
        if (e.track < 0 || e.uid.isEmpty() || e.uid == "ATU_00000000")
            continue; // an unused entry, as writers leave space for more
        entries.push_back (e);
    }
    return entries;
}
} // namespace

std::optional<std::variant<AdmChunks, AdmChunkFault>> readAdmChunks (juce::InputStream& in)
{
    in.setPosition (0);
    char form[4] = {}, wave[4] = {};
    juce::uint8 riffSize[4] = {};
    if (in.read (form, 4) != 4 || in.read (riffSize, 4) != 4 || in.read (wave, 4) != 4 || std::memcmp (wave, "WAVE", 4) != 0)
        return std::nullopt;
    const bool riff = std::memcmp (form, "RIFF", 4) == 0;
    const bool sixtyFour = std::memcmp (form, "RF64", 4) == 0 || std::memcmp (form, "BW64", 4) == 0;
    if (! riff && ! sixtyFour)
        return std::nullopt;

    AdmChunks chunks;
    chunks.isBw64 = std::memcmp (form, "BW64", 4) == 0;
    const auto fileSize = in.getTotalLength();
    juce::int64 dataSize64 = -1;
    bool foundChna = false;

    for (juce::int64 position = 12; position + 8 <= fileSize;)
    {
        in.setPosition (position);
        char id[4] = {};
        juce::uint8 sizeBytes[4] = {};
        if (in.read (id, 4) != 4 || in.read (sizeBytes, 4) != 4)
            break;
        juce::int64 size = juce::ByteOrder::littleEndianInt (sizeBytes);
        const auto is = [&] (const char* name) { return std::memcmp (id, name, 4) == 0; };

        if (sixtyFour && position == 12)
        {
            if (! is ("ds64") || size < 24)
                return AdmChunkFault { "is an RF64/BW64 file without the 'ds64' chunk that must come first" };
            juce::uint8 sizes[24] = {};
            if (in.read (sizes, 24) != 24)
                return AdmChunkFault { "is truncated inside its 'ds64' chunk" };
            dataSize64 = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (sizes + 8));
        }
        // A size of all ones says that the real length stands in 'ds64'; without it the walk could
        // not step over the audio to the chunks behind.
        if (is ("data") && sixtyFour && size == 0xffffffff)
            size = dataSize64;
        // The loop's condition keeps the right-hand side at 0 or more, and subtracting cannot
        // overflow as adding a huge 64-bit size to position could.
        if (size < 0 || size > fileSize - position - 8)
        {
            if (is ("chna") || is ("axml"))
                return AdmChunkFault { "is truncated: its '" + juce::String (id, 4) + "' chunk runs past the end of the file" };
            break; // the audio's own checks name a short data chunk
        }

        if (is ("axml") || is ("iXML"))
            chunks.xmlChunkHeaders.push_back (position);
        if (is ("axml"))
        {
            if (chunks.axml)
                return AdmChunkFault { "has two 'axml' chunks" };
            if (size > largestAxmlBytes)
                return AdmChunkFault { "has an 'axml' chunk of " + juce::File::descriptionOfSizeInBytes (size) + "; at most "
                                       + juce::File::descriptionOfSizeInBytes (largestAxmlBytes) + " are read" };
            juce::MemoryBlock text;
            if (in.readIntoMemoryBlock (text, size) != static_cast<size_t> (size))
                return AdmChunkFault { "is truncated inside its 'axml' chunk" };
            const auto* bytes = static_cast<const char*> (text.getData());
            // JUCE's UTF-8 functions stop at a zero byte, so one in the middle would silently cut
            // the document short. The size test keeps memchr off an empty block's pointer.
            if ((size > 0 && std::memchr (bytes, 0, text.getSize()) != nullptr)
                || ! juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (text.getSize())))
                return AdmChunkFault { "has an 'axml' chunk that is not UTF-8 text" };
            chunks.axml = juce::String::fromUTF8 (bytes, static_cast<int> (text.getSize()));
        }
        else if (is ("chna"))
        {
            if (foundChna)
                return AdmChunkFault { "has two 'chna' chunks" };
            foundChna = true;
            chunks.hasChna = true;
            juce::MemoryBlock body;
            // 65535 is the largest count the 16-bit field can declare, so a body above 2621404
            // bytes is refused before it is read.
            if (size > 4 + 40 * 65535 || in.readIntoMemoryBlock (body, size) != static_cast<size_t> (size))
                return AdmChunkFault { "has a 'chna' chunk that cannot be read" };
            auto entries = parseChna (body);
            if (auto* fault = std::get_if<AdmChunkFault> (&entries))
                return *fault;
            chunks.chna = std::get<std::vector<ChnaEntry>> (entries);
        }
        // Chunks start at even offsets: one of 5 bytes at 12 is followed by a pad byte, so the
        // next starts at 12 + 8 + 5 + 1 = 26.
        position += 8 + size + (size & 1);
    }

    return chunks;
}
} // namespace tessaravine
