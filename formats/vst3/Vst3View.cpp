/*
 * Shows the processor's editor inside a window of the host's and keeps their sizes in agreement. A
 * host resize goes through onSize to the child window and on to the editor; an editor resize goes
 * through askHostForSize, which changes the window unless the host refuses. resizingForHost marks
 * the first direction so that it does not set off the second. bounds is in the host's pixels,
 * while the editor's own size is before scaling. removed takes apart what attached built.
 */
#include "Vst3View.h"

#include "Identity.h"

#include <cstring>

namespace tessaravine::vst3
{

// The child window in the host's, holding the editor at its size.
class Vst3View::Window : public juce::Component, private juce::ComponentListener
{
public:
    Window (Vst3View& v, TessaravineAudioProcessor& p) : view (v), processor (p), editor (processor.createEditorIfNeeded())
    {
        setOpaque (true);
        if (editor == nullptr)
            return;
        addAndMakeVisible (*editor);
        editor->addComponentListener (this);
    }

    ~Window() override
    {
        if (editor == nullptr)
            return;
        // The listener goes first, so the teardown cannot ask the host for a size. The processor
        // must hear of the deletion while the editor still exists, to forget its pointer to it.
        editor->removeComponentListener (this);
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    void resized() override
    {
        if (editor == nullptr)
            return;
        // The flag keeps the editor's resize from coming back as a request to the host. At a scale
        // of 1.5, a window 1200 wide gives an editor 800 wide.
        const juce::ScopedValueSetter<bool> fromHost (view.resizingForHost, true);
        // The editor's own size is before its scale: the window holds it scaled.
        editor->setBounds (0, 0, juce::roundToInt ((float) getWidth() / view.scale), juce::roundToInt ((float) getHeight() / view.scale));
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! view.resizingForHost)
            view.askHostForSize();
    }

    Vst3View& view;
    TessaravineAudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

Vst3View::Vst3View (std::shared_ptr<Vst3Instance> shared)
    : instance (std::move (shared)), bounds (0, 0, identity::windowSize.width, identity::windowSize.height)
{
}

Vst3View::~Vst3View()
{
    // The host may have called removed already; a second call finds no window and changes nothing.
    removed();
    setFrame (nullptr);
}

tresult Vst3View::queryInterface (const TUID iid, void** obj)
{
    if (offer<IPlugView> (this, iid, obj) || offer<IPlugViewContentScaleSupport> (this, iid, obj))
        return kResultOk;
#if JUCE_LINUX || JUCE_BSD
    if (offer<Linux::ITimerHandler> (this, iid, obj))
        return kResultOk;
#endif
    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *obj = static_cast<IPlugView*> (this);
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

template <typename Action>
void Vst3View::onMessageThread (Action&& action)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        action();
        return;
    }
    // This call waits until the action has run, which is what allows it to pass the address of an
    // action on this thread's stack.
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* context) -> void* {
            (*static_cast<Action*> (context))();
            return nullptr;
        },
        &action);
}

tresult Vst3View::isPlatformTypeSupported (FIDString type)
{
    if (type == nullptr)
        return kResultFalse;
#if JUCE_WINDOWS
    return std::strcmp (type, kPlatformTypeHWND) == 0 ? kResultTrue : kResultFalse;
#elif JUCE_LINUX || JUCE_BSD
    return std::strcmp (type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
#else
    return kResultFalse;
#endif
}

tresult Vst3View::attached (void* parent, FIDString type)
{
    if (parent == nullptr || isPlatformTypeSupported (type) != kResultTrue || window != nullptr)
        return kResultFalse;

#if JUCE_LINUX || JUCE_BSD
    // The host's run loop drives the messages while the window is open: this thread becomes JUCE's
    // message thread, as the host calls everything of the window's on it.
    if (frame != nullptr)
    {
        void* asked = nullptr;
        // A successful query adds a reference, which removed releases.
        if (frame->queryInterface (Linux::IRunLoop::iid, &asked) == kResultOk && asked != nullptr)
            runLoop = static_cast<Linux::IRunLoop*> (asked);
    }
    if (runLoop != nullptr)
    {
        hostMessages = std::make_unique<HostDrivenMessages>();
        runLoop->registerTimer (this, 10);
    }
#endif

    onMessageThread ([this, parent] {
        window = std::make_unique<Window> (*this, instance->getProcessor());
        if (auto* editor = window->getEditor())
        {
            // The scale is set before the window takes its size: an editor of 800 by 600 at 1.5
            // gives bounds of 1200 by 900.
            editor->setScaleFactor (scale);
            bounds = juce::Rectangle<int> (juce::roundToInt (editor->getWidth() * scale),
                                           juce::roundToInt (editor->getHeight() * scale));
        }
        {
            const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
            window->setBounds (bounds);
        }
        // Style 0 gives the window no frame of its own, and parent is the native window it becomes
        // a child of. It already has its size when it appears.
        window->addToDesktop (0, parent);
        window->setVisible (true);
    });
    return kResultOk;
}

tresult Vst3View::removed()
{
    // The window closes while the host's timer and hostMessages still exist; they are taken down
    // after it.
    if (window != nullptr)
        onMessageThread ([this] { window.reset(); });
#if JUCE_LINUX || JUCE_BSD
    if (runLoop != nullptr)
    {
        runLoop->unregisterTimer (this);
        runLoop->release();
        runLoop = nullptr;
    }
    hostMessages.reset();
#endif
    return kResultOk;
}

#if JUCE_LINUX || JUCE_BSD
void Vst3View::onTimer()
{
    if (hostMessages != nullptr)
        hostMessages->processPendingEvents();
}
#endif

tresult Vst3View::getSize (ViewRect* size)
{
    if (size == nullptr)
        return kInvalidArgument;
    *size = ViewRect (0, 0, bounds.getWidth(), bounds.getHeight());
    return kResultOk;
}

tresult Vst3View::onSize (ViewRect* newSize)
{
    if (newSize == nullptr)
        return kInvalidArgument;
    // A width or height of zero or less becomes 1. The size is kept even with no window open, for
    // getSize.
    bounds = juce::Rectangle<int> (juce::jmax (1, newSize->getWidth()), juce::jmax (1, newSize->getHeight()));
    if (window != nullptr)
        onMessageThread ([this] {
            const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
            window->setBounds (bounds);
        });
    return kResultOk;
}

tresult Vst3View::checkSizeConstraint (ViewRect* rect)
{
    if (rect == nullptr)
        return kInvalidArgument;
    // The limits are unscaled and the rectangle is in the host's pixels: a limit of 400 at 1.5
    // becomes 600. The left and top edges stay, the right and bottom ones move.
    const auto clamp = [this] (int value, int low, int high) {
        return juce::jlimit (juce::roundToInt (low * scale), juce::roundToInt (high * scale), value);
    };
    rect->right = rect->left + clamp (rect->getWidth(), identity::smallestWindow.width, identity::largestWindow.width);
    rect->bottom = rect->top + clamp (rect->getHeight(), identity::smallestWindow.height, identity::largestWindow.height);
    return kResultTrue;
}

tresult Vst3View::setFrame (IPlugFrame* newFrame)
{
    holdReference (frame, newFrame);
    return kResultOk;
}

tresult Vst3View::setContentScaleFactor (ScaleFactor factor)
{
#if JUCE_WINDOWS
    // Windows hosts tell a window its display's scale; elsewhere JUCE reads it from the display.
    if (! (factor >= 0.5f && factor <= 8.0f))
        return kResultFalse;
    // The test above is written so that NaN is refused too, along with factors outside 0.5 to 8.
    scale = factor;
    if (window != nullptr)
        onMessageThread ([this] {
            if (auto* editor = window->getEditor())
                editor->setScaleFactor (scale);
            // The editor's own size may be the same as before, yet its size in pixels follows the
            // scale, so the host has to be asked.
            askHostForSize();
        });
    return kResultOk;
#else
    juce::ignoreUnused (factor);
    return kResultFalse;
#endif
}

void Vst3View::askHostForSize()
{
    if (window == nullptr || window->getEditor() == nullptr)
        return;
    auto* editor = window->getEditor();
    const auto wanted = juce::Rectangle<int> (juce::roundToInt (editor->getWidth() * scale),
                                              juce::roundToInt (editor->getHeight() * scale));
    if (wanted == bounds)
        return;
    ViewRect rect (0, 0, wanted.getWidth(), wanted.getHeight());
    // A refusal leaves bounds and the window as they were. With no frame to ask, the window takes
    // the size at once.
    if (frame != nullptr && frame->resizeView (this, &rect) != kResultTrue)
        return;
    bounds = wanted;
    const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
    window->setBounds (bounds);
}
} // namespace tessaravine::vst3
