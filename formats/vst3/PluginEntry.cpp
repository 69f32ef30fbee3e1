// The VST3 as hosts load it, through JUCE's VST3 client.
#include "formats/TessaravinePlugin.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return tessaravine::makeTessaravinePlugin().release();
}
