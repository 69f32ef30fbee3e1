// The map's edits: this instance's values, each change in a gesture as a host expects, and the
// edits it asks of other instances in the scene (their sources, and the listeners linked to ours).
#include "SourceMap.h"

namespace tessaravine
{

// Passes edits to this instance's parameters and to the other instances in the scene. Own values
// go through parameterAccess first; when the listener's direction is concerned, the same step
// (begin, change or end) is then repeated for the linked instances with the value read back. Edits
// of others end in editOther(), which hands them to the scene. Callers must bracket write() with
// beginGesture() and endGesture(), as the direction setters open no gesture themselves.
void SourceMap::write (Parameter p, float value)
{
    processorRef.parameterAccess.write (p, value);
    if (p == Parameter::listenerDirection)
        turnLinkedListeners (SourceEdit::Step::change, read (p));
}

void SourceMap::beginGesture (Parameter p)
{
    processorRef.parameterAccess.beginGesture (p);
    if (p == Parameter::listenerDirection)
        turnLinkedListeners (SourceEdit::Step::begin, read (p));
}

void SourceMap::endGesture (Parameter p)
{
    processorRef.parameterAccess.endGesture (p);
    if (p == Parameter::listenerDirection)
        turnLinkedListeners (SourceEdit::Step::end, read (p));
}

void SourceMap::turnLinkedListeners (SourceEdit::Step step, float degrees) const
{
    // The link counts only when both sides have it: ours is tested here, the other's in the loop.
    if (! processorRef.listenerLinkedFlag().load())
        return;
    for (const auto& other : otherSources())
        if (other.listenerLinked)
        {
            SourceEdit edit;
            edit.step = step;
            edit.fields = SourceEdit::listenerDirection;
            edit.listenerDegrees = degrees;
            // The result is dropped, so one refused edit does not keep the rest from turning.
            editOther (other.key(), edit);
        }
}

void SourceMap::setListenerLinked (bool linked)
{
    processorRef.setListenerLinked (linked);
    repaint();
}

void SourceMap::setSourceDirection (float degrees)
{
    write (Parameter::sourceDirection, wrapDegrees (degrees));
    repaint();
}

void SourceMap::setListenerDirection (float degrees)
{
    write (Parameter::listenerDirection, wrapDegrees (degrees));
    repaint();
}

bool SourceMap::editOther (juce::int64 key, const SourceEdit& edit) const
{
    const auto done = services.getSceneMembership().getScene().edit (key, edit);
    if (done)
        const_cast<SourceMap*> (this)->repaint();
    return done;
}

void SourceMap::turnOtherInOneGesture (juce::int64 key, float degrees) const
{
    // The order matters: the change has to fall between begin and end.
    for (auto step : { SourceEdit::Step::begin, SourceEdit::Step::change, SourceEdit::Step::end })
    {
        SourceEdit edit;
        edit.step = step;
        edit.fields = SourceEdit::sourceDirection;
        edit.sourceDegrees = degrees;
        editOther (key, edit);
    }
}
} // namespace tessaravine
