// The plug-in as hosts load it: the processor, with its window.
#include "TessaravineAudioProcessorEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TessaravineAudioProcessor (TessaravineAudioProcessorEditor::create);
}
