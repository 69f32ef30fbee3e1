#include "TessaravinePlugin.h"

#include "Identity.h"
#include "editor/TessaravineAudioProcessorEditor.h"

namespace tessaravine
{

namespace
{
// Changes to the presets that could not be written before an instance went away: the window is
// gone by then, so a message box tells the user which.
void showLostPresetChanges (const juce::String& message)
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                juce::String (identity::productName) + ": presets not saved", message);
}
} // namespace

std::unique_ptr<TessaravineAudioProcessor> makeTessaravinePlugin (PluginServices::Options options)
{
    if (! options.reportLostPresetChanges)
        options.reportLostPresetChanges = showLostPresetChanges;

    auto processor = std::make_unique<TessaravineAudioProcessor>();
    auto services = std::make_unique<PluginServices> (*processor, options);
    serveWindows (*processor, *services);
    processor->setSurroundings (std::move (services));
    return processor;
}
} // namespace tessaravine
