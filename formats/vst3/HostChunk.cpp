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
    {
        const auto hostData = juce::ValueTree::readFromData (bytes + hostDataStart, static_cast<size_t> (hostDataSize));
        parts.hostBypassed = static_cast<bool> (hostData.getProperty ("Bypass", juce::var (false)));
    }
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
        destination.append (buffer, static_cast<size_t> (juce::jmin<Steinberg::int32> (read, sizeof buffer)));
        if (read < static_cast<Steinberg::int32> (sizeof buffer))
            break;
    }
    return true;
}
} // namespace tessaravine::vst3
