// A second host process with the plug-in's processor, as the user's settings make it: it prints
// what its window would say about head tracking, and keeps rendering whatever that is.
#include "plugin/TessaravineAudioProcessor.h"

#include <iostream>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    using namespace tessaravine;
    TessaravineAudioProcessor processor (nullptr, TessaravineAudioProcessor::HeadTracking::followed);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    for (int i = 0; i < 10; ++i)
        processor.processBlock (buffer, midi);
    std::cout << processor.getHeadTracker()->describeStatus() << std::endl;
    return buffer.hasBeenCleared() || buffer.getMagnitude (0, 512) >= 0.0f ? 0 : 1;
}
