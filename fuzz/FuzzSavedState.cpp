// libFuzzer target: a host hands setStateInformation any bytes at all.
#include "FuzzedProcessor.h"

#include <cstdint>
#include <cstdlib>

using namespace tessaravine;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto* const processor = fuzzing::fuzzedProcessor();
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
