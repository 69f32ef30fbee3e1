// The plug-in as hosts load it: the processor, with its window.
#include "TessaravineAudioProcessorEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    using namespace tessaravine;
    return new TessaravineAudioProcessor (TessaravineAudioProcessorEditor::create,
                                          TessaravineAudioProcessor::HeadTracking::followed);
}
