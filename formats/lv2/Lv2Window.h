#pragma once

#include "Lv2Instance.h"

#include <lv2/ui/ui.h>

namespace tessaravine::lv2
{

// The plug-in's window inside an LV2 host's: the same editor as the VST3's, on the instance the
// host shares with it. What the user changes in it reaches the host as control port values, each
// drag between touch gestures, so the host records it as automation.
class Lv2Window : private juce::Component,
                  private juce::ComponentListener,
                  private juce::AudioProcessorParameter::Listener
{
public:
    struct HostSide
    {
        LV2UI_Write_Function write = nullptr;
        LV2UI_Controller controller = nullptr;
        void* parent = nullptr;
        const LV2UI_Resize* resize = nullptr;
        const LV2UI_Touch* touch = nullptr;
    };

    Lv2Window (Lv2Instance& plugin, const HostSide& host);
    ~Lv2Window() override;

    LV2UI_Widget getWidget() { return reinterpret_cast<LV2UI_Widget> (getWindowHandle()); }
    int resizeFromHost (int width, int height);
    void idle();

private:
    void resized() override;
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    uint32_t portOf (int parameterIndex) const noexcept;
    void sendHostValuesItDoesNotShow (uint32_t heldByChunk);
    void askHostForSize();

    // While a window is open its events run on the host's UI thread, in idle calls.
    HostDrivenMessages eventLoop;
    TessaravineAudioProcessor& processor;
    HostSide host;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool resizingForHost = false;
};
} // namespace tessaravine::lv2
