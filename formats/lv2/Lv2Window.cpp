/*
 * Embeds the processor's editor in a window of the host's and keeps both sides in step on size and
 * parameter values. While resizingForHost is set, a change of the editor's size is not passed on
 * to the host. Parameter changes arrive through listeners, are matched to a control port by
 * parameter ID and leave as plain values. Window events run when the host calls idle().
 */
#include "Lv2Window.h"

namespace tessaravine::lv2
{

// Members are built in the order the header declares them, so eventLoop exists before the editor
// is created and is destroyed after it.
Lv2Window::Lv2Window (Lv2Instance& plugin, const HostSide& hostSide)
    : processor (plugin.getProcessor()), host (hostSide), editor (processor.createEditorIfNeeded())
{
    if (editor == nullptr)
        return;

    setSize (editor->getWidth(), editor->getHeight());
    addAndMakeVisible (*editor);
    setOpaque (true);
    setVisible (false);
    addToDesktop (0, host.parent);
    // Listening starts after the first layout, so the sizing above sends the host no request.
    editor->addComponentListener (this);
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
    setVisible (true);
    askHostForSize();
    sendHostValuesItDoesNotShow (plugin.getParametersHeldByChunk());
}

Lv2Window::~Lv2Window()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        // JUCE expects the processor to let go of its active editor before that editor is deleted.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
}

int Lv2Window::resizeFromHost (int width, int height)
{
    const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
    setSize (width, height);
    return 0;
}

void Lv2Window::idle()
{
    eventLoop.processPendingEvents();
}

void Lv2Window::resized()
{
    // The editor changes size here because this component did; without the flag,
    // componentMovedOrResized would send that size back to the host as a new request.
    const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
    if (editor != nullptr)
        editor->setBoundsConstrained (getLocalBounds());
}

void Lv2Window::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized && ! resizingForHost)
        askHostForSize();
}

void Lv2Window::askHostForSize()
{
    if (editor == nullptr)
        return;
    if (host.resize != nullptr && host.resize->ui_resize != nullptr)
        host.resize->ui_resize (host.resize->handle, editor->getWidth(), editor->getHeight());
    const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
    // The editor's size is read again, since the host may already have resized the window during
    // the call above. This step also runs for a host without the resize feature.
    setSize (editor->getWidth(), editor->getHeight());
}

// A chunk-only session brought its values in the chunk alone: the host's controls
// still show their defaults. Opening the window shows the host the values the sound has.
void Lv2Window::sendHostValuesItDoesNotShow (uint32_t heldByChunk)
{
    if (host.write == nullptr)
        return;
    // Bit i stands for parameter i: a mask of 5 (binary 101) sends parameters 0 and 2, on ports 4
    // and 6.
    for (uint32_t i = 0; i < numParameterPorts; ++i)
        if ((heldByChunk & (1u << i)) != 0)
            if (const auto* parameter = processor.parameters.getParameter (parameterTable[i].id))
            {
                const auto plain = parameter->convertFrom0to1 (parameter->getValue());
                host.write (host.controller, PortIndex::firstParameter + i, sizeof (float), 0, &plain);
            }
}

uint32_t Lv2Window::portOf (int parameterIndex) const noexcept
{
    const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (processor.getParameters()[parameterIndex]);
    return parameter != nullptr ? portForParameter (parameter->getParameterID().toRawUTF8()) : PortIndex::count;
}

// Changes made on the audio thread came from the host's ports already; the ones made here, by the
// user, the presets or a restored state, are sent to the host so its controls follow.
void Lv2Window::parameterValueChanged (int parameterIndex, float newValue)
{
    if (host.write == nullptr || ! juce::MessageManager::getInstance()->isThisTheMessageThread())
        return;
    const auto port = portOf (parameterIndex);
    const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (processor.getParameters()[parameterIndex]);
    if (port == PortIndex::count || parameter == nullptr)
        return;
    // Listeners receive values normalised to 0..1, while the port carries the parameter's own
    // range.
    const auto plain = parameter->convertFrom0to1 (newValue);
    host.write (host.controller, port, sizeof (float), 0, &plain);
}

void Lv2Window::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (host.touch == nullptr || host.touch->touch == nullptr
        || ! juce::MessageManager::getInstance()->isThisTheMessageThread())
        return;
    if (const auto port = portOf (parameterIndex); port != PortIndex::count)
        host.touch->touch (host.touch->handle, port, gestureIsStarting);
}
} // namespace tessaravine::lv2
