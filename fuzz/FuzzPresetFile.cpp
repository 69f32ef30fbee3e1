// libFuzzer target: the user's preset file may hold anything.
#include "services/presets/PresetLibrary.h"

#include <cstdint>
#include <cstdlib>

using namespace tessaravine;

namespace
{
juce::File scratch;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never shut down: JUCE's own statics are gone by the time a static initialiser would run.
    new juce::ScopedJuceInitialiser_GUI();
    scratch = juce::File::createTempFile ("fuzz-presets");
    scratch.createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = scratch.getChildFile ("UserPresets.xml");
    file.replaceWithData (data, size);
    const auto contents = readPresetFile (file);

    // What was read writes back, and from then on the file is stable: read, write and read
    // again give the same names. (The first save may still change a hand-broken file: JUCE keeps
    // duplicate attributes, so an entry's name and what is written for it can differ.)
    const auto first = scratch.getChildFile ("First.xml");
    const auto second = scratch.getChildFile ("Second.xml");
    if (! writePresetFile (first, contents))
        std::abort();
    const auto settled = readPresetFile (first);
    if (! writePresetFile (second, settled))
        std::abort();
    const auto again = readPresetFile (second);
    if (again.presets.size() != settled.presets.size() || again.currentPresetName != settled.currentPresetName)
        std::abort();
    for (size_t i = 0; i < again.presets.size(); ++i)
        if (again.presets[i].name != settled.presets[i].name)
            std::abort();
    return 0;
}
