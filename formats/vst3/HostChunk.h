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
    };
    // Any bytes at all: a trailer that does not add up is taken as part of the processor's state.
    static Parts split (const void* data, size_t size);
    static bool readHostBypass (const char* data, size_t size);

    // The stream's whole content from its start, up to a size no state of ours comes near.
    static constexpr size_t largestChunk = 64 * 1024 * 1024;
    static bool readWhole (Steinberg::IBStream& stream, juce::MemoryBlock& destination);
};
} // namespace tessaravine::vst3
