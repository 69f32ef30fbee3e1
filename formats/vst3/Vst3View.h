#pragma once

#include "Vst3Basics.h"
#include "Vst3Instance.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

namespace tessaravine::vst3
{

// The plug-in's window inside the host's: the same editor as every format's, in a child window
// of the host's (an X11 window on Linux, an HWND on Windows). On Linux the host's run loop drives
// JUCE's messages while the window is open, as VST3 hosts there expect; a host that offers no run
// loop leaves them to the module's own message thread.
class Vst3View : public IPlugView,
                 public IPlugViewContentScaleSupport
#if JUCE_LINUX || JUCE_BSD
    ,
                 public Linux::ITimerHandler
#endif
{
public:
    explicit Vst3View (std::shared_ptr<Vst3Instance> instance);
    virtual ~Vst3View();

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    TESSARAVINE_VST3_REFCOUNT

    tresult PLUGIN_API isPlatformTypeSupported (FIDString type) override;
    tresult PLUGIN_API attached (void* parent, FIDString type) override;
    tresult PLUGIN_API removed() override;
    tresult PLUGIN_API onWheel (float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown (char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp (char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API getSize (ViewRect* size) override;
    tresult PLUGIN_API onSize (ViewRect* newSize) override;
    tresult PLUGIN_API onFocus (TBool) override { return kResultOk; }
    tresult PLUGIN_API setFrame (IPlugFrame* frame) override;
    tresult PLUGIN_API canResize() override { return kResultTrue; }
    tresult PLUGIN_API checkSizeConstraint (ViewRect* rect) override;

    tresult PLUGIN_API setContentScaleFactor (ScaleFactor factor) override;

#if JUCE_LINUX || JUCE_BSD
    void PLUGIN_API onTimer() override;
#endif

private:
    class Window;

    // Runs on JUCE's message thread, waiting for it when the host calls from another.
    template <typename Action>
    void onMessageThread (Action&& action);
    // The editor's size asks the host for room; called when the editor resizes itself.
    void askHostForSize();
    // Makes the window in the host's; on JUCE's message thread.
    bool openWindow (void* parent);
    // The size of a host's rectangle, within the window's smallest and largest at this scale.
    juce::Rectangle<int> sizeWithinLimits (const ViewRect& rect) const noexcept;

    std::shared_ptr<Vst3Instance> instance;
    IPlugFrame* frame = nullptr;
    std::unique_ptr<Window> window;
    // The size the window has, or will have when it opens.
    juce::Rectangle<int> bounds;
    float scale = 1.0f;
    bool resizingForHost = false;
#if JUCE_LINUX || JUCE_BSD
    Linux::IRunLoop* runLoop = nullptr;
    std::unique_ptr<HostDrivenMessages> hostMessages;
#endif
};
} // namespace tessaravine::vst3
