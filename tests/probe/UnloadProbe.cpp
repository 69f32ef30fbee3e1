// A minimal host: loads Tessaravine.vst3, opens and closes its window, releases the instance and
// unloads the module, printing how long each step took. Used by the hosted tests to show that an
// update check still waiting on a slow server never delays or outlives the module's unload.
#include "support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: tessaravine_unload_probe BUNDLE\n";
        return 2;
    }

    juce::uint32 released = 0, started = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::String::fromUTF8 (argv[1]));
        if (found.isEmpty())
            return 3;

        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
        if (instance == nullptr)
            return 4;

        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            if (editor == nullptr)
                return 5;
            editor->addToDesktop (0);
            editor->setVisible (true);
            testing_support::pumpMessages (300); // the window's update check is now waiting
            editor.reset();
            testing_support::pumpMessages (20);
        }

        started = juce::Time::getMillisecondCounter();
        instance.reset();
        released = juce::Time::getMillisecondCounter();
        std::cout << "instance released after " << (released - started) << " ms" << std::endl;
    } // JUCE shuts down here, which unloads the module

    std::cout << "module unloaded after " << (juce::Time::getMillisecondCounter() - started) << " ms" << std::endl;
    return 0;
}
