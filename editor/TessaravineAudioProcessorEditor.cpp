#include "TessaravineAudioProcessorEditor.h"

#include "plugin/TessaravineAudioProcessor.h"

TessaravineAudioProcessorEditor::TessaravineAudioProcessorEditor (TessaravineAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    setSize (420, 520);
}

TessaravineAudioProcessorEditor::~TessaravineAudioProcessorEditor() = default;

void TessaravineAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15171c));
    g.setColour (juce::Colours::white);
    g.setFont (22.0f);
    g.drawFittedText (processorRef.getName(), getLocalBounds().removeFromTop (60), juce::Justification::centred, 1);
}
