// A second host process with the plug-in's processor, as the user's settings make it: it prints
// what its window would say about head tracking, keeps rendering whatever that is, and, given a
// number of seconds, holds on to the tracker's port that long before it ends.
#include "formats/TessaravinePlugin.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    using namespace tessaravine;
    const auto plugin = makeTessaravinePlugin();
    auto& processor = *plugin;
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    for (int i = 0; i < 10; ++i)
        processor.processBlock (buffer, midi);
    std::cout << PluginServices::of (processor)->getHeadTracker()->describeStatus() << std::endl;
    if (argc > 1)
        juce::Thread::sleep (juce::String (argv[1]).getIntValue() * 1000);
    return buffer.hasBeenCleared() || buffer.getMagnitude (0, 512) >= 0.0f ? 0 : 1;
}
