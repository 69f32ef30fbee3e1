#pragma once

#include "ControlRow.h"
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

    // The floor plan on which the user moves and turns the source and turns the listener.
    struct SourceMap : public juce::Component
    {
        enum class DragMode
        {
            none = 0,
            moveSource = 1,
            turnSource = 2,
            turnListener = 3,
            moveOther = 4, // another instance's source, by its dot
            turnOther = 5  // another instance's source, by its arrow's tip
        };

        SourceMap (TessaravineAudioProcessor&, PluginServices&);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        // With the map focused (a click or Tab): the arrow keys move the source by 0.01 of the
        // plan (Shift: 0.1), , and . turn it by 5 degrees (Shift: 45), [ and ] the listener; each
        // press one gesture.
        bool keyPressed (const juce::KeyPress&) override;
        void focusGained (FocusChangeType) override { repaint(); }
        void focusLost (FocusChangeType) override { repaint(); }
        // "Source" for screen readers, with the readout as its value; a value of "x, y" places it.
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        // Puts the source at a point of the plan (within the 20 m ring) as one gesture.
        void placeSource (float x, float y);

        // The other instances' sources, in this process and others, as they are now, and where they are drawn.
        std::vector<SceneSource> otherSources() const;
        juce::Point<float> pixelsOf (const SceneSource& other) const { return toPixels (other.x, other.y); }
        // What hovering over another source shows ("Door, 2.1 m"); empty while none is hovered.
        juce::String hoverText() const;
        // Where another source's arrow ends: a press there turns it.
        juce::Point<float> arrowTipOf (const SceneSource& other) const;

        // What a press at a point takes: what is drawn on top there.
        enum class Target
        {
            plan,        // nothing: the source goes there
            sourceDot,   // moves the source
            sourceTip,   // turns the source
            otherDot,    // moves another instance's source
            otherTip,    // turns it
            listenerTip, // turns the listener
            listener     // its body: turns it too
        };
        Target targetAt (juce::Point<float> p) const;

        // Where the own source is and which way it faces ("2.4 m · 35° right · facing the
        // listener"), shown beside it while it is dragged or turned, the listener turned, or the
        // pointer rests on it.
        juce::String readout() const;
        bool showsReadout() const;

        juce::Rectangle<float> getFieldBounds() const;
        // One listener for the scene: this instance's listener turns with every other linked
        // instance's (each as its own gesture), from whichever window turns it. In the map's menu.
        void setListenerLinked (bool linked);
        void setSourceDirection (float degrees);
        void setListenerDirection (float degrees);

        // Where things are drawn, in the map's pixels, from the current parameter values.
        juce::Point<float> centre() const;
        juce::Point<float> sourceCentre() const;
        juce::Point<float> sourceHandle() const;
        juce::Point<float> listenerHandle() const;
        // Where the tracked head faces on the plan, in degrees clockwise from the front: the
        // listener's direction turned by the head. None while no head is tracked.
        std::optional<float> headFacingDegrees() const;

        TessaravineAudioProcessor& processorRef;
        PluginServices& services;
        juce::AudioProcessorValueTreeState& parameters;
        DragMode dragMode = DragMode::none;

    private:
        float read (const char* id) const;
        void write (const char* id, float value);
        void beginGesture (const char* id);
        void endGesture (const char* id);
        void paintOthers (juce::Graphics&, const std::vector<SceneSource>&) const;
        void paintPlan (juce::Graphics&) const;
        juce::Image background;
        float backgroundScale = 0.0f;
        float unitRadius() const;
        juce::int64 hoveredKey = 0; // SceneSource::key() of the source under the mouse; 0 for none
        bool hoversOwnSource = false;
        juce::Point<float> grabOffset; // from the pointer to the source's centre, while it is dragged
        juce::int64 draggedKey = 0; // the other source a drag moves or turns
        // The other source whose dot (or, for `tip`, arrow's tip) is under p and can be edited
        // from here.
        std::optional<SceneSource> editableOtherAt (juce::Point<float> p, bool tip) const;
        bool editOther (juce::int64 key, const SourceEdit& edit) const;
        // A turn of another source made at once: begin, the direction, end.
        void turnOtherInOneGesture (juce::int64 key, float degrees) const;
        void turnLinkedListeners (SourceEdit::Step step, float degrees) const;
        // A position on the plan from a point of the map, within the 20 m ring.
        juce::Point<float> planPositionOf (juce::Point<float> p) const;
        juce::Point<float> toPixels (float x, float y) const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceMap)
    };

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
} // namespace tessaravine
