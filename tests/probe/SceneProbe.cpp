// Another host's process with one Tessaravine on a named track, for as long as it is asked to live;
// at the end it prints the other processes' sources it sees then, one "saw NAME" line each:
// tessaravine_scene_probe NAME X Y SECONDS
#include "formats/TessaravinePlugin.h"
#include "support/MessagePump.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 5)
        return 2;
    juce::ScopedJuceInitialiser_GUI juce;
    using namespace tessaravine;
    const auto plugin = makeTessaravinePlugin();
    auto& processor = *plugin;
    const auto set = [&] (const char* id, float value) {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    set (ParameterIDs::sourceX, juce::String (argv[2]).getFloatValue());
    set (ParameterIDs::sourceY, juce::String (argv[3]).getFloatValue());
    processor.updateTrackProperties ({ juce::String::fromUTF8 (argv[1]), juce::Colour (0xFFE0A030) });
    std::cout << "ready" << std::endl;
    testing_support::pumpMessages (juce::String (argv[4]).getIntValue() * 1000);
    for (const auto& source : PluginServices::of (processor)->getSceneMembership().getScene().sources())
        if (source.process != 0)
            std::cout << "saw " << source.name << std::endl;
    return 0;
}
