// libFuzzer target: a host hands setStateInformation any bytes at all.
#include "engine/TessaravineAudioProcessor.h"

#include <cstdint>
#include <cstdlib>

using namespace tessaravine;

namespace
{
TessaravineAudioProcessor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never shut down: JUCE's own statics are gone by the time a static initialiser would run.
    new juce::ScopedJuceInitialiser_GUI();
    processor = new TessaravineAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return 0;
    processor->setStateInformation (data, static_cast<int> (size));

    // Whatever was accepted leaves every parameter finite and on its grid, and saves again.
    for (auto* p : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto value = ranged->convertFrom0to1 (ranged->getValue());
        if (! std::isfinite (value) || ranged->getNormalisableRange().snapToLegalValue (value) != value)
            std::abort();
    }
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    if (saved.getSize() < 9)
        std::abort();
    return 0;
}
