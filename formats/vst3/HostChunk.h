#pragma once

#include "engine/TessaravineAudioProcessor.h"

#include <pluginterfaces/base/ibstream.h>

#include <optional>

namespace tessaravine::vst3
{

// The state a host keeps in its project: the processor's saved state, then a trailer that holds
// the host's bypass switch. Every project saved with the plug-in holds this layout, so it never
// changes: eight zero bytes, a value tree "JUCEPrivateData" with the property "Bypass", that
// tree's size as a 64-bit little-endian number, and the 15 characters "JUCEPrivateData".
struct HostChunk
{
    static juce::MemoryBlock write (TessaravineAudioProcessor& processor, bool hostBypassed);

    struct Parts
    {
        const void* processorState = nullptr;
        size_t processorStateSize = 0;
        std::optional<bool> hostBypassed; // absent when the chunk has no trailer
        size_t chunkSize = 0;             // where the chunk ends: bytes after it are not ours
    };
    // Any bytes at all. The processor's state says its own length, and the trailer follows it;
    // bytes after the trailer are left alone. In a state that does not say where it ends, a
    // trailer is looked for at the very end, and one that does not add up is taken as part of the
    // processor's state.
    static Parts split (const void* data, size_t size);
    static bool readHostBypass (const char* data, size_t size);

    // The stream's content from where it stands to its end, up to a size no state of ours comes
    // near. A host may keep other data before our chunk and after it.
    static constexpr size_t largestChunk = 64 * 1024 * 1024;
    // A stream that stands at its end (a host that has just written it) is read from its start.
    // Leaves the stream just after the chunk, for the host to read on from there. False for a
    // stream that cannot be read or is larger than any state.
    struct Read
    {
        juce::MemoryBlock bytes;
        Parts parts;
    };
    static std::optional<Read> read (Steinberg::IBStream& stream);
};
} // namespace tessaravine::vst3
