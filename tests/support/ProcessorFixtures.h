#pragma once

#include "engine/ParameterTable.h"
#include "engine/TessaravineAudioProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace tessaravine;

// Small helpers shared by the tests of the engine and above: they talk to the processor as a host
// would.
namespace testing_support
{
inline juce::RangedAudioParameter& parameter (TessaravineAudioProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    return *param;
}

inline float realValue (TessaravineAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

inline void setReal (TessaravineAudioProcessor& p, const char* id, float value)
{
    ParameterAccess::writeReal (parameter (p, id), value);
}

inline juce::MemoryBlock savedState (TessaravineAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline std::map<juce::String, float> allValues (TessaravineAudioProcessor& p)
{
    std::map<juce::String, float> values;
    for (const auto& info : parameterTable)
        values[info.id] = realValue (p, info.id);
    return values;
}

// A block in the saved-state wrapping around arbitrary text.
inline juce::MemoryBlock wrapText (const juce::String& text, juce::uint32 declaredLength = 0)
{
    juce::MemoryOutputStream out;
    const auto utf8 = text.toRawUTF8();
    const auto length = static_cast<juce::uint32> (std::strlen (utf8));
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (declaredLength != 0 ? declaredLength : length));
    out.write (utf8, length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::AudioBuffer<float> noise (int channels, int samples, juce::uint32 randomStart)
{
    juce::Random random (static_cast<juce::int64> (randomStart));
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}
} // namespace testing_support

namespace testing_support
{
// Runs a whole signal through the processor in blocks of the given size, as a host would (with
// its own bypass switch on when hostBypass is set).
inline juce::AudioBuffer<float> processInBlocks (TessaravineAudioProcessor& p, const juce::AudioBuffer<float>& input,
                                                 int blockSize, bool hostBypass = false,
                                                 const std::function<void (int)>& beforeEachBlock = {})
{
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, input.getNumSamples() - start);
        if (beforeEachBlock)
            beforeEachBlock (n);
        block.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, std::min (c, input.getNumChannels() - 1), start, n);
        if (hostBypass)
            p.processBlockBypassed (block, midi);
        else
            p.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, block, c, 0, n);
    }
    return output;
}

// As a live host plays at `sampleRate`: half a second of silence, then the input, each block handed
// over when the clock reaches it, so the processor can tell the host plays live.
inline juce::AudioBuffer<float> playLive (TessaravineAudioProcessor& p, const juce::AudioBuffer<float>& input, int blockSize,
                                          double sampleRate = 48000.0)
{
    const auto start = std::chrono::steady_clock::now();
    double played = 0.0;
    const auto inTime = [&] (int numSamples) {
        std::this_thread::sleep_until (start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                                   std::chrono::duration<double> (played / sampleRate)));
        played += numSamples;
    };
    juce::AudioBuffer<float> silence (input.getNumChannels(), static_cast<int> (sampleRate * LivePace::windowSeconds) + blockSize);
    silence.clear();
    processInBlocks (p, silence, blockSize, false, inTime);
    return processInBlocks (p, input, blockSize, false, inTime);
}

inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    if (a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < a.getNumSamples(); ++i)
        {
            const float x = a.getSample (c, i), y = b.getSample (c, i);
            if (std::memcmp (&x, &y, sizeof (float)) != 0)
                return false;
        }
    return true;
}
} // namespace testing_support
