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

HostChunk::Parts HostChunk::split (const void* data, size_t size)
{
    Parts parts { data, size, std::nullopt };
    const auto* bytes = static_cast<const char*> (data);
    if (data == nullptr || size < markLength + 2 * sizeof (uint64_t)
        || std::memcmp (bytes + size - markLength, trailerMark, markLength) != 0)
        return parts;

    uint64_t hostDataSize = 0;
    std::memcpy (&hostDataSize, bytes + size - markLength - sizeof (uint64_t), sizeof hostDataSize);
    hostDataSize = juce::ByteOrder::swapIfBigEndian (hostDataSize);
    const auto available = size - markLength - 2 * sizeof (uint64_t);
    if (hostDataSize > available)
        return parts;

    const auto hostDataStart = size - markLength - sizeof (uint64_t) - static_cast<size_t> (hostDataSize);
    if (hostDataSize > 0)
        parts.hostBypassed = readHostBypass (bytes + hostDataStart, static_cast<size_t> (hostDataSize));
    parts.processorStateSize = hostDataStart - sizeof (uint64_t);
    return parts;
}

bool HostChunk::readWhole (Steinberg::IBStream& stream, juce::MemoryBlock& destination)
{
    destination.reset();
    stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
    char buffer[16384];
    for (;;)
    {
        Steinberg::int32 read = 0;
        if (stream.read (buffer, static_cast<Steinberg::int32> (sizeof buffer), &read) != Steinberg::kResultOk || read <= 0)
            break;
        if (destination.getSize() + static_cast<size_t> (read) > largestChunk)
            return false;
        // Some hosts' streams hand out less than asked before their end: read on until nothing comes.
        destination.append (buffer, static_cast<size_t> (juce::jmin<Steinberg::int32> (read, sizeof buffer)));
    }
    return true;
}
} // namespace tessaravine::vst3
