#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TessaravineAudioProcessor;

class TessaravineAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TessaravineAudioProcessorEditor (TessaravineAudioProcessor&);
    ~TessaravineAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

private:
    TessaravineAudioProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaravineAudioProcessorEditor)
};
