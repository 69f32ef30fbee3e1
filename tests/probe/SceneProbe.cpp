// Another host's process with one Tessaravine on a named track, for as long as it is asked to live;
// "linked" links its listener with the scene's. At the end it prints the other processes' sources
// it sees then, one "saw NAME" line each, and what its host heard of each placement parameter:
// "gesture ID BEGINS ENDS FIRST_CHANGE_MS" (wall-clock milliseconds, 0 for none) and "value ID VALUE".
// tessaravine_scene_probe NAME X Y SECONDS [linked]
#include "formats/TessaravinePlugin.h"
#include "support/MessagePump.h"

#include <iostream>
#include <map>

namespace
{
// What a host records of the parameters: gestures, and when the first change came.
struct HostLog : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int index, float) override
    {
        if (firstChangeMs[index] == 0)
            firstChangeMs[index] = juce::Time::currentTimeMillis();
    }
    void parameterGestureChanged (int index, bool starting) override { ++(starting ? begins : ends)[index]; }

    std::map<int, int> begins, ends;
    std::map<int, juce::int64> firstChangeMs;
};
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 5 && argc != 6)
        return 2;
    juce::ScopedJuceInitialiser_GUI juce;
    using namespace tessaravine;
    const auto plugin = makeTessaravinePlugin();
    auto& processor = *plugin;
    const auto set = [&] (const char* id, float value) {
        ParameterAccess::writeReal (*processor.parameters.getParameter (id), value);
    };
    set (ParameterIDs::sourceX, juce::String (argv[2]).getFloatValue());
    set (ParameterIDs::sourceY, juce::String (argv[3]).getFloatValue());
    processor.setListenerLinked (argc == 6 && juce::String (argv[5]) == "linked");
    processor.updateTrackProperties ({ juce::String::fromUTF8 (argv[1]), juce::Colour (0xFFE0A030) });

    HostLog host;
    const char* placement[] = { ParameterIDs::sourceX, ParameterIDs::sourceY, ParameterIDs::sourceDirection,
                                ParameterIDs::listenerDirection };
    for (const auto* id : placement)
        processor.parameters.getParameter (id)->addListener (&host);

    std::cout << "ready" << std::endl;
    testing_support::pumpMessages (juce::String (argv[4]).getIntValue() * 1000);
    for (const auto& source : PluginServices::of (processor)->getSceneMembership().getScene().sources())
        if (source.process != 0)
            std::cout << "saw " << source.name << std::endl;
    for (const auto* id : placement)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.parameters.getParameter (id));
        parameter->removeListener (&host);
        const auto index = parameter->getParameterIndex();
        std::cout << "gesture " << id << " " << host.begins[index] << " " << host.ends[index] << " " << host.firstChangeMs[index]
                  << "\nvalue " << id << " " << parameter->convertFrom0to1 (parameter->getValue()) << std::endl;
    }
    return 0;
}
