#pragma once

#include "plugin/TessaravineAudioProcessor.h"

#include <gtest/gtest.h>

// Small helpers shared by the unit tests: they talk to the processor as a host would.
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
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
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
    for (auto* id : ParameterIDs::all)
        values[id] = realValue (p, id);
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

inline juce::AudioBuffer<float> noise (int channels, int samples, juce::uint32 seed)
{
    juce::Random random (static_cast<juce::int64> (seed));
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}
} // namespace testing_support
