#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace tessaravine
{

// The parameters the map does not show, in a row under it: Surface Blur, Output and Mix as bars
// that show their value and unit and take a typed one (double-click), and Bypass as a switch.
// Each edit reaches the host as one gesture, as the map's do.
class ControlRow : public juce::Component
{
public:
    explicit ControlRow (juce::AudioProcessorValueTreeState& parameters);

    void resized() override;

    static constexpr int height = 38;

    juce::Slider& getBlur() noexcept { return bars[0].slider; }
    juce::Slider& getOutput() noexcept { return bars[1].slider; }
    juce::Slider& getMix() noexcept { return bars[2].slider; }
    // The order Tab takes them in, after the map.
    void setFocusOrderFrom (int first);
    juce::TextButton& getBypass() noexcept { return bypass; }

private:
    // A bar that shows its value inside; a double-click opens it for typing.
    struct ValueBar : juce::Slider
    {
        ValueBar() : juce::Slider (juce::Slider::LinearBar, juce::Slider::TextBoxAbove) {}
        void mouseDoubleClick (const juce::MouseEvent&) override { showTextBox(); }
    };
    struct Bar
    {
        juce::Label caption;
        ValueBar slider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };
    std::array<Bar, 3> bars;
    juce::TextButton bypass { "Bypass" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
};
} // namespace tessaravine
