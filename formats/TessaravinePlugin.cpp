#include "TessaravinePlugin.h"

#include "editor/TessaravineAudioProcessorEditor.h"

namespace tessaravine
{

std::unique_ptr<TessaravineAudioProcessor> makeTessaravinePlugin (PluginServices::Options options)
{
    auto processor = std::make_unique<TessaravineAudioProcessor> ([] (TessaravineAudioProcessor& p) -> juce::AudioProcessorEditor* {
        auto* services = PluginServices::of (p);
        return services != nullptr ? new TessaravineAudioProcessorEditor (p, *services) : nullptr;
    });
    processor->setSurroundings (std::make_unique<PluginServices> (*processor, options));
    return processor;
}
} // namespace tessaravine
