#include "TessaravineAudioProcessorEditor.h"

void TessaravineAudioProcessorEditor::loadUserPresets() {}

void TessaravineAudioProcessorEditor::updatePresetButtonText() {}

void TessaravineAudioProcessorEditor::showPresetMenu() {}
