#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace tessaravine
{

// A switch (either bypass) is off or on as a host's value arrives, so what the host reads back is
// what plays: below one half off, from one half on.
inline float onOrOff (double value) noexcept
{
    return value >= 0.5 ? 1.0f : 0.0f;
}

// A value a host sets on the audio thread (VST3 automation, an LV2 control port), taken the same
// way in every format: through the parameter's normalised value and its own snapping, into the
// value the render reads. No listener is told: that takes locks, and a window listening would run
// its code on the audio thread. The window reads the values as it paints, the saved state as it
// saves. Returns the normalised value the parameter took. Real-time safe.
inline float takeHostValue (juce::RangedAudioParameter& parameter, std::atomic<float>& renderedValue, float normalised) noexcept
{
    parameter.setValue (normalised);
    const auto taken = parameter.getValue();
    renderedValue.store (parameter.convertFrom0to1 (taken), std::memory_order_relaxed);
    return taken;
}

// The same where the format chooses what the render hears: the VST3, along a line the host moves,
// hears the line itself while the parameter (what the host and the window see) takes its step.
// So the sound follows the host's values continuously, and a value a host rounds a little
// differently (at another buffer size, say) moves the sound as little, where a step would move it
// by a whole step a few samples early.
inline float takeHostValueHeardAs (juce::RangedAudioParameter& parameter, std::atomic<float>& renderedValue, float normalised,
                                   float heard) noexcept
{
    parameter.setValue (normalised);
    renderedValue.store (heard, std::memory_order_relaxed);
    return parameter.getValue();
}
} // namespace tessaravine
