#include "HostChunk.h"

#include <cstring>

namespace tessaravine::vst3
{
namespace
{
constexpr char trailerMark[] = "JUCEPrivateData";
constexpr size_t markLength = sizeof (trailerMark) - 1;
} // namespace

juce::MemoryBlock HostChunk::write (TessaravineAudioProcessor& processor, bool hostBypassed)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);

    juce::MemoryOutputStream trailer;
    trailer.writeInt64 (0);
    juce::ValueTree hostData (trailerMark);
    hostData.setProperty ("Bypass", juce::var (hostBypassed), nullptr);
    hostData.writeToStream (trailer);
    trailer.writeInt64 (static_cast<juce::int64> (trailer.getDataSize() - sizeof (juce::int64)));
    trailer.write (trailerMark, markLength);
    chunk.append (trailer.getData(), trailer.getDataSize());
    return chunk;
}

// The trailer's value tree, read as far as its bytes go and no further: a count in it says nothing
// about how much follows (a general value-tree reader would loop on a forged count for minutes).
// The bypass is a boolean property; anything else in the tree is skipped.
bool HostChunk::readHostBypass (const char* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    if (in.readString() != trailerMark)
        return false;
    const auto properties = in.readCompressedInt();
    for (int i = 0; i < properties && ! in.isExhausted(); ++i)
    {
        const auto name = in.readString();
        const auto valueSize = in.readCompressedInt();
        if (valueSize <= 0 || valueSize > in.getNumBytesRemaining())
            break;
        const auto valueStart = in.getPosition();
        if (name == "Bypass")
        {
            // A value's first byte says its type: 2 is true, 3 false, 1 a 32-bit integer.
            const auto type = in.readByte();
            if (type == 2 || type == 3)
                return type == 2;
            if (type == 1 && valueSize >= 5)
                return in.readInt() != 0;
            return false;
        }
        in.setPosition (valueStart + valueSize);
    }
    return false;
}

namespace
{
constexpr uint32_t stateMagic = 0x21324356;
constexpr size_t stateHeader = 8;

// Where the processor's state ends, as its header says: magic, the text's length, the text and a
// zero byte. Nothing for bytes that are not such a state, or that end before it does.
std::optional<size_t> endOfProcessorState (const char* bytes, size_t size)
{
    if (size < stateHeader + 1 || juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return std::nullopt;
    const auto end = stateHeader + static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + 4)) + 1;
    if (end > size || bytes[end - 1] != 0)
        return std::nullopt;
    return end;
}

// The end of a trailer that starts at `from`: eight zero bytes, the host's value tree, its size
// and the mark. The tree's size stands after it, so each mark that follows is tried in turn.
std::optional<size_t> endOfTrailerAt (const char* bytes, size_t size, size_t from)
{
    constexpr uint64_t zero = 0;
    if (size < from + 2 * sizeof (uint64_t) + markLength || std::memcmp (bytes + from, &zero, sizeof zero) != 0)
        return std::nullopt;
    const auto treeStart = from + sizeof (uint64_t);
    for (auto mark = treeStart + sizeof (uint64_t); mark + markLength <= size; ++mark)
        if (std::memcmp (bytes + mark, trailerMark, markLength) == 0
            && juce::ByteOrder::littleEndianInt64 (bytes + mark - sizeof (uint64_t)) == mark - sizeof (uint64_t) - treeStart)
            return mark + markLength;
    return std::nullopt;
}
} // namespace

HostChunk::Parts HostChunk::split (const void* data, size_t size)
{
    Parts parts { data, size, std::nullopt, size };
    const auto* bytes = static_cast<const char*> (data);
    if (data == nullptr)
        return parts;

    // The processor's state ends at stateEnd; the trailer's value tree of treeSize bytes follows
    // its eight zero bytes, and the chunk ends at chunkEnd.
    const auto withTrailer = [&] (size_t stateEnd, size_t treeSize, size_t chunkEnd) {
        if (treeSize > 0)
            parts.hostBypassed = readHostBypass (bytes + stateEnd + sizeof (uint64_t), treeSize);
        parts.processorStateSize = stateEnd;
        parts.chunkSize = chunkEnd;
        return parts;
    };

    if (const auto stateEnd = endOfProcessorState (bytes, size))
        if (const auto trailerEnd = endOfTrailerAt (bytes, size, *stateEnd))
            return withTrailer (*stateEnd, *trailerEnd - markLength - 2 * sizeof (uint64_t) - *stateEnd, *trailerEnd);

    if (size < markLength + 2 * sizeof (uint64_t) || std::memcmp (bytes + size - markLength, trailerMark, markLength) != 0)
        return parts;
    const auto treeSize = juce::ByteOrder::littleEndianInt64 (bytes + size - markLength - sizeof (uint64_t));
    if (treeSize > size - markLength - 2 * sizeof (uint64_t))
        return parts;
    return withTrailer (size - markLength - 2 * sizeof (uint64_t) - static_cast<size_t> (treeSize), static_cast<size_t> (treeSize), size);
}

namespace
{
// The stream's content from where it stands to its end.
bool readToEnd (Steinberg::IBStream& stream, juce::MemoryBlock& destination)
{
    destination.reset();
    char buffer[16384];
    for (;;)
    {
        Steinberg::int32 read = 0;
        if (stream.read (buffer, static_cast<Steinberg::int32> (sizeof buffer), &read) != Steinberg::kResultOk || read <= 0)
            break;
        if (destination.getSize() + static_cast<size_t> (read) > HostChunk::largestChunk)
            return false;
        // Some hosts' streams hand out less than asked before their end: read on until nothing comes.
        destination.append (buffer, static_cast<size_t> (juce::jmin<Steinberg::int32> (read, sizeof buffer)));
    }
    return true;
}
} // namespace

std::optional<HostChunk::Read> HostChunk::read (Steinberg::IBStream& stream)
{
    Steinberg::int64 start = 0;
    if (stream.tell (&start) != Steinberg::kResultOk || start < 0)
        start = 0;
    Read result;
    if (! readToEnd (stream, result.bytes))
        return std::nullopt;
    if (result.bytes.isEmpty() && start > 0)
    {
        start = 0;
        if (stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr) != Steinberg::kResultOk
            || ! readToEnd (stream, result.bytes))
            return std::nullopt;
    }
    result.parts = split (result.bytes.getData(), result.bytes.getSize());
    stream.seek (start + static_cast<Steinberg::int64> (result.parts.chunkSize), Steinberg::IBStream::kIBSeekSet, nullptr);
    return result;
}
} // namespace tessaravine::vst3
