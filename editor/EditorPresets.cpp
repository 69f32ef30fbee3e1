#include "TessaravineAudioProcessorEditor.h"

namespace
{
enum PresetMenuId
{
    initId = 1,
    saveCurrentId = 2,
    updateCurrentId = 3,
    removeCurrentId = 4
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
    return ::getPresetFile();
}

void TessaravineAudioProcessorEditor::loadUserPresets()
{
    auto contents = readPresetFile (getPresetFile());
    userPresets = std::move (contents.presets);
    currentPresetName = contents.currentPresetName;
}

void TessaravineAudioProcessorEditor::saveUserPresets()
{
    // A failed write keeps the previous file whole and the library in memory; nothing to tell.
    writePresetFile (getPresetFile(), { userPresets, currentPresetName });
}

void TessaravineAudioProcessorEditor::savePresetWithName (const juce::String& requested)
{
    const auto name = uniquePresetName (userPresets, requested);
    userPresets.push_back ({ name, capturePresetState (parameters, name) });
    currentPresetName = name;
    updatePresetButtonText();
    saveUserPresets();
}

void TessaravineAudioProcessorEditor::updatePresetButtonText()
{
    presetButton.setButtonText (currentPresetName.isNotEmpty() ? currentPresetName : juce::String ("Init"));
}

void TessaravineAudioProcessorEditor::resetToInit()
{
    for (const auto& id : presetParameterIds)
        if (auto* parameter = parameters.getParameter (id))
            setParameterWithGesture (parameters, id, parameter->getDefaultValue());

    currentPresetName.clear();
    updatePresetButtonText();
    saveUserPresets();
}

void TessaravineAudioProcessorEditor::updateCurrentPreset()
{
    const auto index = findPresetIndex (userPresets, currentPresetName);
    if (index < 0)
        return;

    userPresets[static_cast<size_t> (index)].state = capturePresetState (parameters, currentPresetName);
    updatePresetButtonText();
    saveUserPresets();
}

void TessaravineAudioProcessorEditor::removeCurrentPreset()
{
    const auto index = findPresetIndex (userPresets, currentPresetName);
    if (index < 0)
        return;

    userPresets.erase (userPresets.begin() + index);
    currentPresetName.clear();
    updatePresetButtonText();
    saveUserPresets();
}

void TessaravineAudioProcessorEditor::applyPreset (int index)
{
    if (index < 0 || index >= static_cast<int> (userPresets.size()))
        return;

    const auto& preset = userPresets[static_cast<size_t> (index)];
    applyPresetState (parameters, preset.state);
    currentPresetName = preset.name;
    updatePresetButtonText();
    saveUserPresets();
}

juce::PopupMenu TessaravineAudioProcessorEditor::buildPresetMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (initId, "Init", true, false);
    menu.addSeparator();
    menu.addItem (saveCurrentId, "Save Current", true, false);
    menu.addItem (updateCurrentId, "Update Current", findPresetIndex (userPresets, currentPresetName) >= 0, false);
    menu.addItem (removeCurrentId, "Remove Current", findPresetIndex (userPresets, currentPresetName) >= 0, false);

    if (! userPresets.empty())
    {
        menu.addSeparator();
        for (size_t i = 0; i < userPresets.size(); ++i)
            menu.addItem (presetMenuFirstPresetId + static_cast<int> (i), userPresets[i].name, true,
                          userPresets[i].name == currentPresetName);
    }
    return menu;
}

void TessaravineAudioProcessorEditor::showPresetMenu()
{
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
    window->addTextEditor ("name", nextDefaultPresetName (userPresets), "Name", false);
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<TessaravineAudioProcessorEditor> editor (this);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create ([editor, window] (int result) {
                                 handleSavePromptResult (result, editor, window);
                             }),
                             false);
}
