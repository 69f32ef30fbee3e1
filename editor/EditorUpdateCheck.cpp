#include "TessaravineAudioProcessorEditor.h"

void TessaravineAudioProcessorEditor::startUpdateCheck() {}

juce::Rectangle<int> TessaravineAudioProcessorEditor::releaseNotesBounds() const
{
    const auto title = titleLabel.getBounds();
    return { title.getX() - 4, title.getY() - 2, juce::jmax (title.getWidth() + 8, 0), juce::jmax (title.getHeight() + 4, 0) };
}

void TessaravineAudioProcessorEditor::mouseUp (const juce::MouseEvent&) {}
