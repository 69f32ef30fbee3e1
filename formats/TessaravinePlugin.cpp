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

    // The window is given the services it works with: they live as long as the processor, which
    // owns them and makes every window.
    auto processor = std::make_unique<TessaravineAudioProcessor>();
    auto services = std::make_unique<PluginServices> (*processor, options);
    processor->setEditorFactory ([&s = *services] (TessaravineAudioProcessor& p) -> juce::AudioProcessorEditor* {
        return new TessaravineAudioProcessorEditor (p, s);
    });
    processor->setSurroundings (std::move (services));
    return processor;
}
} // namespace tessaravine
