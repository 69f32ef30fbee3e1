#include "TessaravineAudioProcessorEditor.h"

namespace tessaravine
{

namespace
{
enum PresetMenuId
{
    initId = 1,
    saveCurrentId = 2,
    updateCurrentId = 3,
    removeCurrentId = 4,
    notSavedId = 5 // a row that says the library is not saved; never chosen
};

// The naming prompt's result: read the field, save if asked and the editor still exists, and
// always free the window, which this callback owns.
void handleSavePromptResult (int result, juce::Component::SafePointer<TessaravineAudioProcessorEditor> editor,
                             juce::AlertWindow* window)
{
    std::unique_ptr<juce::AlertWindow> owned (window);
    const auto name = owned->getTextEditorContents ("name").trim();
    if (result == 1 && editor != nullptr)
        editor->savePresetWithName (name);
}
} // namespace

juce::File TessaravineAudioProcessorEditor::getPresetFile() const
{
    return presetLibrary.getFile();
}

void TessaravineAudioProcessorEditor::loadUserPresets()
{
    presetLibrary.refresh();
}

// Each change goes to the file as it is now (another window or host may have changed it since this
// window read it). A change that could not be written yet shows here and is written with the next.

void TessaravineAudioProcessorEditor::savePresetWithName (const juce::String& requested)
{
    presetLibrary.save (requested, capturePresetState (parameters, {}));
    updatePresetButtonText();
}

void TessaravineAudioProcessorEditor::updatePresetButtonText()
{
    const auto& current = getCurrentPresetName();
    presetButton.setButtonText (current.isNotEmpty() ? current : juce::String ("Init"));
}

void TessaravineAudioProcessorEditor::resetToInit()
{
    for (const auto& id : presetParameterIds)
        if (auto* parameter = parameters.getParameter (id))
            setParameterWithGesture (parameters, id, parameter->getDefaultValue());

    presetLibrary.choose (-1);
    updatePresetButtonText();
}

// Update and Remove act on this instance's own current preset, whatever another window chose.

void TessaravineAudioProcessorEditor::updateCurrentPreset()
{
    if (presetLibrary.currentIndex() < 0)
        return;

    presetLibrary.updateCurrent (capturePresetState (parameters, getCurrentPresetName()));
    updatePresetButtonText();
}

void TessaravineAudioProcessorEditor::removeCurrentPreset()
{
    if (presetLibrary.currentIndex() < 0)
        return;

    presetLibrary.removeCurrent();
    updatePresetButtonText();
}

void TessaravineAudioProcessorEditor::applyPreset (int index)
{
    if (index < 0 || index >= static_cast<int> (getUserPresets().size()))
        return;

    const auto preset = getUserPresets()[static_cast<size_t> (index)];
    applyPresetState (parameters, preset.state);
    presetLibrary.choose (index);
    updatePresetButtonText();
}

void TessaravineAudioProcessorEditor::showPresetStatus()
{
    const auto text = presetLibrary.describeStatus();
    if (text == presetStatusLabel.getText() && presetStatusLabel.isVisible() == text.isNotEmpty())
        return;
    presetStatusLabel.setText (text, juce::dontSendNotification);
    presetStatusLabel.setVisible (text.isNotEmpty());
    resized();
}

juce::PopupMenu TessaravineAudioProcessorEditor::buildPresetMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (initId, "Init", true, false);
    menu.addSeparator();
    menu.addItem (saveCurrentId, "Save Current", true, false);
    const auto& presets = getUserPresets();
    const auto current = presetLibrary.currentIndex();
    menu.addItem (updateCurrentId, "Update Current", current >= 0, false);
    menu.addItem (removeCurrentId, "Remove Current", current >= 0, false);

    if (! presets.empty())
    {
        menu.addSeparator();
        // Only the entry this instance chose is ticked, also where names repeat.
        for (size_t i = 0; i < presets.size(); ++i)
            menu.addItem (presetMenuFirstPresetId + static_cast<int> (i), presets[i].name, true,
                          static_cast<int> (i) == current);
    }

    if (presetLibrary.getStatus() != PresetLibrary::Status::saved)
    {
        menu.addSeparator();
        menu.addItem (notSavedId, presetLibrary.getStatus() == PresetLibrary::Status::waitingForLock
                                      ? "Not saved yet: the file is busy" : "Not saved: see below the map",
                      false, false);
    }
    return menu;
}

void TessaravineAudioProcessorEditor::showPresetMenu()
{
    // The menu shows the library as the file holds it now, whoever changed it.
    presetLibrary.refresh();
    updatePresetButtonText();
    juce::Component::SafePointer<TessaravineAudioProcessorEditor> editor (this);
    buildPresetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (presetButton),
                                     [editor] (int result) {
                                         if (editor != nullptr)
                                             editor->handlePresetMenuResult (result);
                                     });
}

void TessaravineAudioProcessorEditor::handlePresetMenuResult (int result)
{
    if (result == initId)
        resetToInit();
    else if (result == saveCurrentId)
        showSavePresetPrompt();
    else if (result == updateCurrentId)
        updateCurrentPreset();
    else if (result == removeCurrentId)
        removeCurrentPreset();
    else if (result >= presetMenuFirstPresetId)
        applyPreset (result - presetMenuFirstPresetId);
}

void TessaravineAudioProcessorEditor::showSavePresetPrompt()
{
    auto* window = new juce::AlertWindow ("Save Current", "Name this preset.", juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", nextDefaultPresetName (getUserPresets()), "Name", false);
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<TessaravineAudioProcessorEditor> editor (this);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create ([editor, window] (int result) {
                                 handleSavePromptResult (result, editor, window);
                             }),
                             false);
}
} // namespace tessaravine
