/*
 * Ties three sliders and a bypass switch to the plug-in's parameters and lays them out in one row.
 * The constructor does all the wiring: once an attachment exists, values travel both ways between
 * control and parameter with no further code here. resized() only places the controls, and
 * setFocusOrderFrom() only numbers them for the Tab key.
 */
#include "ControlRow.h"

#include "WindowLook.h"

#include "engine/ParameterIDs.h"
#include "engine/ParameterTable.h"

namespace tessaravine
{

namespace
{
const auto fillColour = window_look::accent.withAlpha (static_cast<juce::uint8> (0x55));
} // namespace

ControlRow::ControlRow (juce::AudioProcessorValueTreeState& parameters)
{
    // The order is fixed by the header: getBlur(), getOutput() and getMix() return bars 0, 1 and
    // 2. Each id must also have an entry in the parameter table, since its name and label are read
    // directly.
    const char* ids[] = { ParameterIDs::blur, ParameterIDs::output, ParameterIDs::mix };
    for (size_t i = 0; i < bars.size(); ++i)
    {
        auto& bar = bars[i];
        const auto* info = findParameterInfo (ids[i]);
        bar.caption.setText (info->name, juce::dontSendNotification);
        bar.caption.setFont (juce::Font (11.0f));
        bar.caption.setColour (juce::Label::textColourId, window_look::mutedText);
        bar.caption.setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (bar.caption);

        bar.slider.setTitle (info->name);
        bar.slider.setTextBoxIsEditable (true);
        bar.slider.setColour (juce::Slider::backgroundColourId, window_look::button);
        bar.slider.setColour (juce::Slider::trackColourId, fillColour);
        bar.slider.setColour (juce::Slider::textBoxTextColourId, window_look::text);
        bar.slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        bar.slider.setWantsKeyboardFocus (true);
        // The parameter's own text, with its unit.
        bar.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, ids[i], bar.slider);
        // A label of "%" gives the suffix " %"; an empty label adds nothing, so no stray space
        // follows the number.
        if (*info->label != 0)
            bar.slider.setTextValueSuffix (juce::String (" ") + info->label);
        addAndMakeVisible (bar.slider);
    }

    bypass.setTitle ("Bypass");
    // The attachment sends the button's toggle state on a click, so a click has to flip that
    // state.
    bypass.setClickingTogglesState (true);
    bypass.setColour (juce::TextButton::buttonColourId, window_look::button);
    bypass.setColour (juce::TextButton::buttonOnColourId, window_look::switchOn);
    bypass.setColour (juce::TextButton::textColourOffId, window_look::mutedText);
    bypass.setColour (juce::TextButton::textColourOnId, window_look::text);
    bypass.setWantsKeyboardFocus (true);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, ParameterIDs::bypass, bypass);
    addAndMakeVisible (bypass);
}

// Uses four consecutive numbers: with first = 2 the bars get 2, 3 and 4 and the switch 5. JUCE
// reads 0 as "no explicit order", so first should be at least 1.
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
    // The 14 pixels match the caption height below, which lines the switch up with the bars.
    bypass.setBounds (switchArea.withTrimmedTop (14));
    area.removeFromRight (gap);
    // In a row 400 wide, 328 remain beside the switch and its gap, so each bar gets (328 - 16) / 3
    // = 104. The division rounds down and can leave one or two pixels unused at the right.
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
