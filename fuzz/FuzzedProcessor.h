#pragma once

// The one processor a fuzz target feeds, made once as libFuzzer starts. Included by one file of
// each fuzz target, which it gives libFuzzer's start-up hook.

#include "engine/TessaravineAudioProcessor.h"

namespace tessaravine::fuzzing
{
inline TessaravineAudioProcessor*& fuzzedProcessor() noexcept
{
    static TessaravineAudioProcessor* processor = nullptr;
    return processor;
}
} // namespace tessaravine::fuzzing

// Never shut down: JUCE's own statics are gone by the time a static initialiser would run.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    new juce::ScopedJuceInitialiser_GUI();
    tessaravine::fuzzing::fuzzedProcessor() = new tessaravine::TessaravineAudioProcessor();
    return 0;
}
