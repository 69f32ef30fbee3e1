// A second writer of one preset file: saves COUNT presets named PREFIX 1 .. PREFIX COUNT through
// the preset library, as a plug-in window in another host process would, then waits until every
// one of them is in the file. Run several at once by the preset tests, which also use it to hold
// the library's lock as a busy host would.
#include "services/presets/PresetLibrary.h"

#include <iostream>

using namespace tessaravine;

int main (int argc, char* argv[])
{
    if (argc != 4)
    {
        std::cerr << "usage: tessaravine_preset_writer FILE PREFIX COUNT\n"
                     "       tessaravine_preset_writer FILE --hold-lock MILLISECONDS\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    if (juce::String (argv[2]) == "--hold-lock")
    {
        // A host busy with the file: takes the library's lock and keeps it for a while.
        juce::InterProcessLock lock (juce::String::fromUTF8 (argv[1]) + ".lock");
        if (! lock.enter (5000))
            return 1;
        std::cout << "locked" << std::endl;
        juce::Thread::sleep (juce::String (argv[3]).getIntValue());
        return 0;
    }

    PresetLibrary library (juce::File (juce::String::fromUTF8 (argv[1])));
    const juce::String prefix (juce::String::fromUTF8 (argv[2]));
    const int count = juce::String (argv[3]).getIntValue();

    for (int i = 1; i <= count; ++i)
    {
        juce::ValueTree state ("Preset");
        state.setProperty ("name", {}, nullptr);
        state.setProperty ("sourceX", i / 1000.0, nullptr);
        library.save (prefix + " " + juce::String (i), state);
    }

    // A change that met a busy lock is written with the next one; the last has no next.
    for (int attempt = 0; library.hasUnwrittenChanges() && attempt < 100; ++attempt)
        library.writeUnwrittenChanges();
    return library.hasUnwrittenChanges() ? 1 : 0;
}
