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
} // namespace tessaravine
