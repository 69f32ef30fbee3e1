#include "Vst3View.h"

#include "Identity.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tessaravine::vst3
{

// The child window in the host's, holding the editor at its size.
class Vst3View::Window : public juce::Component, private juce::ComponentListener
{
public:
    // Each view holds an editor of its own: a host may show one instance in two views at once
    // (or open the next before it closes the last), and each view deletes what it holds.
    Window (Vst3View& v, TessaravineAudioProcessor& p)
        : view (v), processor (p),
          editor (processor.getActiveEditor() == nullptr ? processor.createEditorIfNeeded() : processor.createEditor())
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
    return offerBaseOrRefuse<IPlugView> (this, iid, obj);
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
    if (parent == nullptr || isPlatformTypeSupported (type) != kResultTrue || window != nullptr || ! displayForWindows())
        return kResultFalse;

#if JUCE_LINUX || JUCE_BSD
    // The host's run loop drives the messages while the window is open: this thread becomes JUCE's
    // message thread, as the host calls everything of the window's on it.
    if (frame != nullptr)
    {
        void* asked = nullptr;
        if (frame->queryInterface (Linux::IRunLoop::iid, &asked) == kResultOk && asked != nullptr)
            runLoop = static_cast<Linux::IRunLoop*> (asked);
    }
    if (runLoop != nullptr)
    {
        hostMessages = std::make_unique<HostDrivenMessages>();
        runLoop->registerTimer (this, 10);
    }
#endif

    bool opened = false;
    onMessageThread ([this, parent, &opened] {
        opened = withoutThrowing (false, [&] { return openWindow (parent); });
        if (! opened)
            window.reset();
    });
    if (opened)
        return kResultOk;
    removed();
    return kResultFalse;
}

bool Vst3View::openWindow (void* parent)
{
    window = std::make_unique<Window> (*this, instance->getProcessor());
    if (auto* editor = window->getEditor())
    {
        editor->setScaleFactor (scale);
        bounds = juce::Rectangle<int> (juce::roundToInt (editor->getWidth() * scale),
                                       juce::roundToInt (editor->getHeight() * scale));
    }
    {
        const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
        window->setBounds (bounds);
    }
    window->addToDesktop (0, parent);
    window->setVisible (true);
    return true;
}

tresult Vst3View::removed()
{
    if (window != nullptr)
        onMessageThread ([this] { withoutThrowing (false, [this] { window.reset(); return true; }); });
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
    // Whatever the host asks, the window stays within its limits (an image the size of a wall
    // takes JUCE minutes to make, or more memory than there is).
    bounds = sizeWithinLimits (*newSize);
    if (window != nullptr)
        onMessageThread ([this] {
            const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
            window->setBounds (bounds);
        });
    return kResultOk;
}

juce::Rectangle<int> Vst3View::sizeWithinLimits (const ViewRect& rect) const noexcept
{
    // A host's rectangle may run from INT_MIN to INT_MAX: its sides are subtracted in 64 bits.
    const auto clamp = [this] (int32 from, int32 to, int low, int high) {
        const auto length = static_cast<int64> (to) - static_cast<int64> (from);
        return static_cast<int> (std::clamp<int64> (length, juce::roundToInt (low * scale), juce::roundToInt (high * scale)));
    };
    return { clamp (rect.left, rect.right, identity::smallestWindow.width, identity::largestWindow.width),
             clamp (rect.top, rect.bottom, identity::smallestWindow.height, identity::largestWindow.height) };
}

tresult Vst3View::checkSizeConstraint (ViewRect* rect)
{
    if (rect == nullptr)
        return kInvalidArgument;
    const auto size = sizeWithinLimits (*rect);
    // Kept where the host put it; a side that would pass INT_MAX moves back instead.
    rect->left = static_cast<int32> (std::min<int64> (rect->left, std::numeric_limits<int32>::max() - size.getWidth()));
    rect->top = static_cast<int32> (std::min<int64> (rect->top, std::numeric_limits<int32>::max() - size.getHeight()));
    rect->right = rect->left + size.getWidth();
    rect->bottom = rect->top + size.getHeight();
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
