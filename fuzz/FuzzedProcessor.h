#pragma once

// The one processor a fuzz target feeds, made once as libFuzzer starts.

#include "engine/TessaravineAudioProcessor.h"

namespace tessaravine::fuzzing
{
inline TessaravineAudioProcessor*& fuzzedProcessor() noexcept
{
    static TessaravineAudioProcessor* processor = nullptr;
    return processor;
}

// For LLVMFuzzerInitialize. Never shut down: JUCE's own statics are gone by the time a static
// initialiser would run.
inline void makeFuzzedProcessor()
{
    new juce::ScopedJuceInitialiser_GUI();
    fuzzedProcessor() = new TessaravineAudioProcessor();
}
} // namespace tessaravine::fuzzing
