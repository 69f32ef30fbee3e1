#pragma once

#include "engine/TessaravineAudioProcessor.h"

#include <cstring>

namespace tessaravine
{

// One part of a host's block, the same in every format: the inputs are copied into the scratch
// buffers first (hosts may hand the same buffers as input and output), the part is rendered, or
// passed as it came while the host's bypass is on, and copied out. A channel without an input
// plays silence; one without an output is the format's to fill. The part must fit the scratch
// buffers. Real-time safe.
struct HostPart
{
    const float* input[2] {};
    float* output[2] {};
    int numSamples = 0;
    bool hostBypassed = false;
    const PlacementTargetLanes* heard = nullptr; // the placement sample by sample, if the format has it

    void renderWith (TessaravineAudioProcessor& processor, juce::AudioBuffer<float>& scratch) const noexcept
    {
        float* channels[2] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
        juce::AudioBuffer<float> block (channels, 2, numSamples);
        const auto bytes = sizeof (float) * static_cast<size_t> (numSamples);
        for (int c = 0; c < 2; ++c)
        {
            if (input[c] != nullptr)
                std::memcpy (channels[c], input[c], bytes);
            else
                block.clear (c, 0, numSamples);
        }

        if (hostBypassed)
        {
            juce::MidiBuffer noMidi; // empty: nothing allocated
            processor.processBlockBypassed (block, noMidi);
        }
        else
            processor.processPart (block, heard);

        for (int c = 0; c < 2; ++c)
            if (output[c] != nullptr)
                std::memcpy (output[c], channels[c], bytes);
    }
};
} // namespace tessaravine
