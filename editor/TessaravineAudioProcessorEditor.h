#pragma once

#include "ControlRow.h"
#include "SourceMap.h"
#include "HeadTrackingPanel.h"
#include "engine/TessaravineAudioProcessor.h"
#include "services/PluginServices.h"
#include "services/update/UpdateCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <optional>

namespace tessaravine
{

// The plug-in window: a header with the title, the description and the preset control, and a
// body with the source map and, under it, a row with the parameters the map does not show.
class TessaravineAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    TessaravineAudioProcessorEditor (TessaravineAudioProcessor&, PluginServices&);
    ~TessaravineAudioProcessorEditor() override;

    // What a processor with this window is made with: TessaravineAudioProcessor { create }.

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

    // The floor plan (SourceMap.h), by its old name.
    using SourceMap = tessaravine::SourceMap;

    // Preset library, menu and naming prompt (EditorPresets.cpp).
    static constexpr int presetMenuFirstPresetId = 100;

    juce::File getPresetFile() const;
    void loadUserPresets();
    void savePresetWithName (const juce::String& name);
    void updatePresetButtonText();
    void resetToInit();
    void updateCurrentPreset();
    void removeCurrentPreset();
    void applyPreset (int index);

    juce::PopupMenu buildPresetMenu() const;
    void showPresetMenu();
    void handlePresetMenuResult (int result);
    void showSavePresetPrompt();

    const std::vector<UserPreset>& getUserPresets() const noexcept { return presetLibrary.contents().presets; }
    const juce::String& getCurrentPresetName() const noexcept { return presetLibrary.current().name; }
    // What keeps the presets from being saved, shown under the map; empty when all is saved.
    juce::Label& getPresetStatusLabel() noexcept { return presetStatusLabel; }
    // What the plug-in cannot do here and why (the sources of other processes, a sample rate it
    // does not render at), shown under the map; empty while it does everything.
    juce::Label& getNoticeLabel() noexcept { return noticeLabel; }

    // Update notice (EditorUpdateCheck.cpp).
    void startUpdateCheck();
    static void runUpdateCheck (std::shared_ptr<std::atomic<bool>> alive,
                                juce::Component::SafePointer<TessaravineAudioProcessorEditor> editor,
                                DownloadCancellation& cancellation);
    juce::Rectangle<int> releaseNotesBounds() const;

    // For tests and the snapshot tool.
    bool isUpdateAvailable() const noexcept { return updateAvailable; }
    void setUpdateAvailable (bool available);
    SourceMap& getSourceMap() noexcept { return sourceMap; }
    ControlRow& getControlRow() noexcept { return controlRow; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getDescriptionLabel() noexcept { return descriptionLabel; }
    juce::Label& getPresetCaptionLabel() noexcept { return presetCaptionLabel; }
    juce::TextButton& getPresetButton() noexcept { return presetButton; }
    // Null where the processor does not follow a head tracker.
    juce::TextButton* getHeadTrackingButton() noexcept { return headTrackingPanel != nullptr ? &headTrackingButton : nullptr; }
    HeadTrackingPanel* getHeadTrackingPanel() noexcept { return headTrackingPanel.get(); }

private:
    void timerCallback() override;
    // The header's height inside the margins: one line of description, or two where it is narrow.
    static constexpr float descriptionSqueeze = 0.7f;
    bool descriptionTakesTwoLines() const;
    int headerContentHeight() const;

    TessaravineAudioProcessor& processorRef;
    PluginServices& services;
    juce::AudioProcessorValueTreeState& parameters;

    juce::Label titleLabel;
    juce::Label descriptionLabel;
    juce::Label presetCaptionLabel;
    juce::TextButton presetButton;
    SourceMap sourceMap;
    ControlRow controlRow;
    juce::Label presetStatusLabel;
    juce::Label noticeLabel;
    int ticksSinceNotices = 0;
    void showNotices();
    juce::TextButton headTrackingButton { "Head" };
    std::unique_ptr<HeadTrackingPanel> headTrackingPanel;
    int ticksSinceHeadStatus = 0;
    void showHeadTrackingStatus();

    PresetLibrary& presetLibrary;
    void showPresetStatus();

    std::shared_ptr<std::atomic<bool>> aliveFlag;
    bool updateAvailable = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaravineAudioProcessorEditor)
};
// Every window the processor is asked for from now on is one of these, with these services: they
// live as long as the processor, which owns them and makes every window.
void serveWindows (TessaravineAudioProcessor& processor, PluginServices& services);
} // namespace tessaravine
