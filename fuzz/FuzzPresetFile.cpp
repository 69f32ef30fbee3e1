// libFuzzer target: the user's preset file may hold anything.
#include "editor/PresetLibrary.h"

#include <cstdint>
#include <cstdlib>

namespace
{
juce::File scratch;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    scratch = juce::File::createTempFile ("fuzz-presets");
    scratch.createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = scratch.getChildFile ("UserPresets.xml");
    file.replaceWithData (data, size);
    const auto contents = readPresetFile (file);

    // What was read writes back and reads again to the same names.
    const auto copy = scratch.getChildFile ("Copy.xml");
    if (! writePresetFile (copy, contents))
        std::abort();
    const auto again = readPresetFile (copy);
    if (again.presets.size() != contents.presets.size() || again.currentPresetName != contents.currentPresetName)
        std::abort();
    return 0;
}
