#include "ControlRow.h"

#include "engine/ParameterIDs.h"
#include "engine/ParameterTable.h"

namespace tessaravine
{

namespace
{
const juce::Colour captionColour { 0xFF8F9897 };
const juce::Colour barColour { 0xFF1B222B };
const juce::Colour fillColour { 0x55E1B866 };
const juce::Colour textColour { 0xFFF3EFE7 };
const juce::Colour buttonOn { 0xFF6B5426 };
} // namespace

ControlRow::ControlRow (juce::AudioProcessorValueTreeState& parameters)
{
    const char* ids[] = { ParameterIDs::blur, ParameterIDs::output, ParameterIDs::mix };
    for (size_t i = 0; i < bars.size(); ++i)
    {
        auto& bar = bars[i];
        const auto* info = findParameterInfo (ids[i]);
        bar.caption.setText (info->name, juce::dontSendNotification);
        bar.caption.setFont (juce::Font (11.0f));
        bar.caption.setColour (juce::Label::textColourId, captionColour);
        bar.caption.setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (bar.caption);

        bar.slider.setTitle (info->name);
        bar.slider.setTextBoxIsEditable (true);
        bar.slider.setColour (juce::Slider::backgroundColourId, barColour);
        bar.slider.setColour (juce::Slider::trackColourId, fillColour);
        bar.slider.setColour (juce::Slider::textBoxTextColourId, textColour);
        bar.slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        bar.slider.setWantsKeyboardFocus (true);
        // The parameter's own text, with its unit.
        bar.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, ids[i], bar.slider);
        if (*info->label != 0)
            bar.slider.setTextValueSuffix (juce::String (" ") + info->label);
        addAndMakeVisible (bar.slider);
    }

    bypass.setTitle ("Bypass");
    bypass.setClickingTogglesState (true);
    bypass.setColour (juce::TextButton::buttonColourId, barColour);
    bypass.setColour (juce::TextButton::buttonOnColourId, buttonOn);
    bypass.setColour (juce::TextButton::textColourOffId, captionColour);
    bypass.setColour (juce::TextButton::textColourOnId, textColour);
    bypass.setWantsKeyboardFocus (true);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, ParameterIDs::bypass, bypass);
    addAndMakeVisible (bypass);
}

void ControlRow::setFocusOrderFrom (int first)
{
    for (auto& bar : bars)
        bar.slider.setExplicitFocusOrder (first++);
    bypass.setExplicitFocusOrder (first);
}

void ControlRow::resized()
{
    // Three bars of one width and the switch, with their captions above.
    auto area = getLocalBounds();
    constexpr int gap = 8, switchWidth = 64;
    auto switchArea = area.removeFromRight (switchWidth);
    bypass.setBounds (switchArea.withTrimmedTop (14));
    area.removeFromRight (gap);
    const int width = (area.getWidth() - 2 * gap) / 3;
    for (auto& bar : bars)
    {
        auto column = area.removeFromLeft (width);
        area.removeFromLeft (gap);
        bar.caption.setBounds (column.removeFromTop (14));
        bar.slider.setBounds (column);
    }
}
} // namespace tessaravine
