#pragma once

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

namespace tessaravine
{

// The plug-in's parameters by type: read as the render has them, and written in real units
// through their steps as a host or a user would, telling the host, inside gestures where a user edits.
// Looked up once, so no caller searches by string or compares IDs by pointer.
class ParameterAccess
{
public:
    explicit ParameterAccess (juce::AudioProcessorValueTreeState& state)
    {
        for (std::size_t i = 0; i < numParameters; ++i)
        {
            parameters[i] = state.getParameter (parameterTable[i].id);
            rendered[i] = state.getRawParameterValue (parameterTable[i].id);
            jassert (parameters[i] != nullptr && rendered[i] != nullptr);
        }
    }

    juce::RangedAudioParameter& operator[] (Parameter p) const noexcept { return *parameters[index (p)]; }

    // Real units, as the render reads it. Any thread.
    float read (Parameter p) const noexcept { return rendered[index (p)]->load(); }
    // The value itself, for the audio thread's relaxed reads.
    const std::atomic<float>& valueOf (Parameter p) const noexcept { return *rendered[index (p)]; }
    // The same for a format that sets what the render hears as a host's value arrives.
    std::atomic<float>& heardValueOf (Parameter p) const noexcept { return *rendered[index (p)]; }

    // Real units, through the parameter's steps and range; the host is told.
    void write (Parameter p, float realValue) const { writeReal ((*this)[p], realValue); }
    static void writeReal (juce::RangedAudioParameter& parameter, float realValue)
    {
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (realValue));
    }

    void beginGesture (Parameter p) const { (*this)[p].beginChangeGesture(); }
    void endGesture (Parameter p) const { (*this)[p].endChangeGesture(); }

    // The parameter an ID names; empty for an ID that is not one.
    static std::optional<Parameter> named (const juce::String& id)
    {
        if (const auto* info = findParameterInfo (id.toRawUTF8()))
            return static_cast<Parameter> (info - parameterTable);
        return std::nullopt;
    }

private:
    static constexpr std::size_t index (Parameter p) noexcept { return static_cast<std::size_t> (p); }

    std::array<juce::RangedAudioParameter*, numParameters> parameters {};
    std::array<std::atomic<float>*, numParameters> rendered {};
};
} // namespace tessaravine
