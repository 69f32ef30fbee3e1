// The map's input: the mouse, the keys and screen readers, each edit a gesture (SourceMapEdits.cpp).
#include "SourceMap.h"

#include "SourceMapLook.h"

namespace tessaravine
{

using namespace source_map_look;

SourceMap::SourceMap (TessaravineAudioProcessor& p, PluginServices& s)
    : processorRef (p), services (s)
{
    setTitle ("Source");
    setDescription ("The floor plan. Arrow keys move the source (Shift: ten times as far); comma and period turn it, "
                    "brackets turn the listener (Shift: by 45 degrees). Double-click the listener to face the source.");
    setWantsKeyboardFocus (true);
}

// True while the own source or the listener is being dragged or turned, or the pointer rests on
// the own source. Dragging another instance's source does not count.
bool SourceMap::showsReadout() const
{
    return dragMode == DragMode::moveSource || dragMode == DragMode::turnSource || dragMode == DragMode::turnListener
        || hoversOwnSource;
}

// Moves the source in one step, for the keys and screen readers. A point outside the unit circle
// is pulled back along its own direction: (1.2, 0.9) has length 1.5 and becomes (0.8, 0.6). Both
// gestures open before the first write and close after the last, so the two axes change together.
void SourceMap::placeSource (float x, float y)
{
    const float length = std::sqrt (x * x + y * y);
    const float inside = length > 1.0f ? 1.0f / length : 1.0f;
    beginGesture (Parameter::sourceX);
    beginGesture (Parameter::sourceY);
    // Rounding in the scaling could leave a coordinate a hair beyond 1; the limit catches that.
    write (Parameter::sourceX, juce::jlimit (-1.0f, 1.0f, x * inside));
    write (Parameter::sourceY, juce::jlimit (-1.0f, 1.0f, y * inside));
    endGesture (Parameter::sourceX);
    endGesture (Parameter::sourceY);
    repaint();
}

// Returns true for the keys it uses. False lets JUCE offer the key to the parent component, so
// other shortcuts keep working.
bool SourceMap::keyPressed (const juce::KeyPress& key)
{
    const bool shift = key.getModifiers().isShiftDown();
    const float stepOnPlan = shift ? 0.1f : 0.01f, stepDegrees = shift ? 45.0f : 5.0f;
    const auto code = key.getKeyCode();
    const auto character = key.getTextCharacter();
    // Goes through placeSource(), so the keys stop at the circle too. From (0, 1) a step right
    // slides along the rim instead of leaving it.
    const auto move = [&] (float dx, float dy) {
        placeSource (read (Parameter::sourceX) + dx, read (Parameter::sourceY) + dy);
        return true;
    };
    // One gesture for each key press. The sum is not wrapped here: a direction of 178 plus 5
    // reaches the setter as 183.
    const auto turn = [&] (Parameter id, float degrees) {
        beginGesture (id);
        if (id == Parameter::listenerDirection)
            setListenerDirection (read (id) + degrees);
        else
            setSourceDirection (read (id) + degrees);
        endGesture (id);
        return true;
    };
    if (code == juce::KeyPress::leftKey)
        return move (-stepOnPlan, 0.0f);
    if (code == juce::KeyPress::rightKey)
        return move (stepOnPlan, 0.0f);
    if (code == juce::KeyPress::upKey)
        return move (0.0f, stepOnPlan);
    if (code == juce::KeyPress::downKey)
        return move (0.0f, -stepOnPlan);
    // The shifted characters of a US layout count as the keys themselves, with Shift.
    if (character == ',' || character == '<')
        return turn (Parameter::sourceDirection, character == '<' ? -45.0f : -stepDegrees);
    // A shifted character means 45 degrees by itself, whatever the modifier flag says; the plain
    // character follows the flag through stepDegrees.
    if (character == '.' || character == '>')
        return turn (Parameter::sourceDirection, character == '>' ? 45.0f : stepDegrees);
    if (character == '[' || character == '{')
        return turn (Parameter::listenerDirection, character == '{' ? -45.0f : -stepDegrees);
    if (character == ']' || character == '}')
        return turn (Parameter::listenerDirection, character == '}' ? 45.0f : stepDegrees);
    return false;
}

// Presents the map to screen readers as a slider whose value is text, since one number cannot hold
// a position. JUCE keeps the handler with its component, so the map reference in Value stays valid
// while it is used.
std::unique_ptr<juce::AccessibilityHandler> SourceMap::createAccessibilityHandler()
{
    struct Value : juce::AccessibilityTextValueInterface
    {
        explicit Value (SourceMap& m) : map (m) {}
        bool isReadOnly() const override { return false; }
        juce::String getCurrentValueAsString() const override
        {
            return map.readout() + ", at " + juce::String (map.read (Parameter::sourceX), 2) + ", "
                 + juce::String (map.read (Parameter::sourceY), 2);
        }
        // Two numbers, x and y on the plan (-1 to 1), with anything between them.
        void setValueAsString (const juce::String& text) override
        {
            juce::StringArray numbers;
            // Letters are dropped first, then commas and spaces separate the numbers: "x 0.5, y
            // -0.25" leaves 0.5 and -0.25. Text with one number or three changes nothing.
            numbers.addTokens (text.retainCharacters ("0123456789.-, "), ", ", {});
            numbers.removeEmptyStrings();
            if (numbers.size() != 2)
                return;
            const auto x = numbers[0].getFloatValue(), y = numbers[1].getFloatValue();
            // A very long run of digits can read as infinity, which placeSource() would scale by
            // zero into NaN.
            if (std::isfinite (x) && std::isfinite (y))
                map.placeSource (x, y);
        }
        SourceMap& map;
    };
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions{},
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<Value> (*this) });
}

// Decides what a press takes hold of, records it in dragMode and opens the matching gesture.
// mouseUp() closes gestures by dragMode alone, so a mode must be set together with the begin for
// the same parameters.
void SourceMap::mouseDown (const juce::MouseEvent& e)
{
    // The map's menu: whether this listener is one with the other linked windows'.
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        menu.addItem ("One listener for the scene (turn with the other linked windows)", true,
                      processorRef.listenerLinkedFlag().load(),
                      [safe = juce::Component::SafePointer<SourceMap> (this)] {
                          // The menu is asynchronous, so the map may be gone when an item is
                          // chosen. The flag is read again at that moment, as it may have changed
                          // while the menu was open.
                          if (safe != nullptr)
                              safe->setListenerLinked (! safe->processorRef.listenerLinkedFlag().load());
                      });
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
        // With no mode set, the drag and release that follow this press change nothing.
        dragMode = DragMode::none;
        return;
    }

    const auto p = e.position;
    dragMode = DragMode::none;
    grabOffset = {};
    // With Alt held, a press anywhere counts as one on the source's arrow tip, even over the
    // listener or another source.
    const auto target = e.mods.isAltDown() ? Target::sourceTip : targetAt (p);
    switch (target)
    {
        case Target::sourceTip:
            dragMode = DragMode::turnSource;
            beginGesture (Parameter::sourceDirection);
            // Alt turns the source towards the pointer at once; its arrow's tip is taken as it is.
            if (e.mods.isAltDown())
                mouseDrag (e);
            return;
        case Target::listenerTip:
        case Target::listener:
            dragMode = DragMode::turnListener;
            beginGesture (Parameter::listenerDirection);
            return;
        case Target::otherDot:
        case Target::otherTip:
        {
            // Another instance's source, by its dot or its arrow's tip: that instance's own gesture.
            const bool byDot = target == Target::otherDot;
            const auto other = editableOtherAt (p, ! byDot);
            SourceEdit begin;
            begin.step = SourceEdit::Step::begin;
            begin.fields = byDot ? SourceEdit::position : SourceEdit::sourceDirection;
            // If no editable source is found or the begin is refused, dragMode stays none and the
            // rest of the drag does nothing.
            if (other.has_value() && editOther (other->key(), begin))
            {
                // The key is kept rather than the source itself, because the list of others is
                // fetched anew during the drag.
                draggedKey = other->key();
                dragMode = byDot ? DragMode::moveOther : DragMode::turnOther;
            }
            return;
        }
        case Target::sourceDot:
            // Taken where it is: it moves with the pointer from here, without jumping to it.
            grabOffset = sourceCentre() - p;
            dragMode = DragMode::moveSource;
            beginGesture (Parameter::sourceX);
            beginGesture (Parameter::sourceY);
            repaint();
            return;
        case Target::plan:
            // Anywhere else on the plan: the source goes there.
            dragMode = DragMode::moveSource;
            beginGesture (Parameter::sourceX);
            beginGesture (Parameter::sourceY);
            // The gestures must be open before this writes. grabOffset is zero here, so the source
            // goes to the pointer itself.
            mouseDrag (e);
            return;
    }
}

void SourceMap::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == DragMode::none && e.mods.isPopupMenu())
        return;
    const auto p = e.position;
    // Shift snaps the turning modes only; the moving modes ignore it.
    const bool snap = e.mods.isShiftDown();

    switch (dragMode)
    {
        case DragMode::turnSource:
        {
            const float angle = bearing (sourceCentre(), p);
            setSourceDirection (snap ? snapTo45 (angle) : angle);
            break;
        }
        case DragMode::turnListener:
        {
            const float angle = bearing (centre(), p);
            setListenerDirection (snap ? snapTo45 (angle) : angle);
            break;
        }
        case DragMode::moveOther:
        {
            // No grab offset here: another source takes the pointer's own position from the first
            // movement on.
            const auto at = planPositionOf (p);
            // The step keeps its default, between the begin sent by mouseDown() and the end sent
            // by mouseUp().
            SourceEdit change;
            change.fields = SourceEdit::position;
            change.x = at.x;
            change.y = at.y;
            editOther (draggedKey, change);
            break;
        }
        case DragMode::turnOther:
        {
            // Looked up on each movement, because the angle is measured from where that source is
            // now. If it has left the list, nothing is sent.
            for (const auto& other : otherSources())
                if (other.key() == draggedKey)
                {
                    const float angle = bearing (pixelsOf (other), p);
                    SourceEdit change;
                    change.fields = SourceEdit::sourceDirection;
                    change.sourceDegrees = snap ? snapTo45 (angle) : angle;
                    editOther (draggedKey, change);
                }
            break;
        }
        case DragMode::moveSource:
        {
            // The offset keeps the dot at the same distance from the pointer. Pressed at (103, 78)
            // with its centre at (100, 80), the offset is (-3, 2), so a pointer at (113, 78) puts
            // the centre at (110, 80).
            const auto at = planPositionOf (p + grabOffset);
            write (Parameter::sourceX, at.x);
            write (Parameter::sourceY, at.y);
            repaint();
            break;
        }
        case DragMode::none:
            break;
    }
}

// Ends exactly the gestures that mouseDown() began for this mode. A new drag mode needs its end
// here, or the host would be left with an open gesture.
void SourceMap::mouseUp (const juce::MouseEvent&)
{
    switch (dragMode)
    {
        case DragMode::turnListener:
            endGesture (Parameter::listenerDirection);
            break;
        case DragMode::turnSource:
            endGesture (Parameter::sourceDirection);
            break;
        case DragMode::moveSource:
            endGesture (Parameter::sourceX);
            endGesture (Parameter::sourceY);
            break;
        case DragMode::moveOther:
        case DragMode::turnOther:
        {
            SourceEdit end;
            end.step = SourceEdit::Step::end;
            // Must name the same fields as the begin step did.
            end.fields = dragMode == DragMode::moveOther ? SourceEdit::position : SourceEdit::sourceDirection;
            editOther (draggedKey, end);
            break;
        }
        case DragMode::none:
            break;
    }
    // Cleared only after the switch, which still needs both values. The repaint then drops what
    // was drawn for the drag.
    dragMode = DragMode::none;
    draggedKey = 0;
    repaint();
}

// JUCE calls this after the second mouseUp(), so the gestures of both presses are closed before a
// new one opens.
void SourceMap::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto target = targetAt (e.position);
    // On another source: it faces this window's listener, as the own source does on a double-click.
    if (target == Target::otherDot || target == Target::otherTip)
    {
        // The listener stands at the origin, so the direction from the source to it is the negated
        // position. Zero degrees points along +y and angles grow towards +x: from (0.5, 0.5) the
        // result is -135.
        if (const auto other = editableOtherAt (e.position, target == Target::otherTip))
            turnOtherInOneGesture (other->key(), std::atan2 (-other->x, -other->y) * 180.0f / juce::MathConstants<float>::pi);
        return;
    }

    // A double-click on the bare plan has already moved the source there with its presses, so this
    // reads the new place.
    const float x = read (Parameter::sourceX);
    const float y = read (Parameter::sourceY);
    const float toDegrees = 180.0f / juce::MathConstants<float>::pi;

    // On the listener: it turns to face the source where the source is (its presses moved nothing).
    if (target == Target::listener || target == Target::listenerTip)
    {
        beginGesture (Parameter::listenerDirection);
        // The bearing from the origin to the source: (0.5, 0.5) gives 45. A source exactly on the
        // listener gives 0.
        setListenerDirection (std::atan2 (x, y) * toDegrees);
        endGesture (Parameter::listenerDirection);
    }
    else
    {
        // Any remaining target ends here, the bare plan included: the own source turns to face the
        // listener.
        beginGesture (Parameter::sourceDirection);
        setSourceDirection (std::atan2 (-x, -y) * toDegrees);
        endGesture (Parameter::sourceDirection);
    }
}

void SourceMap::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The larger axis wins, because some systems turn a wheel moved with Shift into a sideways
    // scroll. A delta of 0.1 makes 9 degrees.
    const float delta = std::abs (wheel.deltaY) > std::abs (wheel.deltaX) ? wheel.deltaY : wheel.deltaX;
    const float step = 90.0f * delta;
    // Leaves before a gesture opens, so a wheel event with next to no movement does not reach the
    // host as an edit.
    if (std::abs (step) <= 0.001f)
        return;

    // Over another source's dot: that source turns.
    if (const auto other = editableOtherAt (e.position, false))
    {
        const float angle = other->sourceDegrees + step;
        turnOtherInOneGesture (other->key(), e.mods.isShiftDown() ? snapTo45 (angle) : angle);
        return;
    }

    const auto target = targetAt (e.position);
    // The bare plan near the centre also counts as the listener, which gives the wheel a larger
    // area than a press has. Elsewhere the wheel turns the own source.
    const bool listener = target == Target::listener || target == Target::listenerTip
                       || (target == Target::plan && e.position.getDistanceFrom (centre()) <= wheelListenerReach);
    const Parameter id = listener ? Parameter::listenerDirection : Parameter::sourceDirection;

    // Each wheel event is a whole gesture, as a wheel has no release that could end a longer one.
    beginGesture (id);
    float angle = read (id) + step;
    if (e.mods.isShiftDown())
        angle = snapTo45 (angle);
    if (listener)
        setListenerDirection (angle);
    else
        setSourceDirection (angle);
    endGesture (id);
}

// Describes the other source under the pointer. The key is looked up anew, so the text is empty
// once that source has gone or when nothing is hovered.
juce::String SourceMap::hoverText() const
{
    for (const auto& other : otherSources())
        if (other.key() == hoveredKey)
            return describe (other);
    return {};
}

void SourceMap::mouseMove (const juce::MouseEvent& e)
{
    const auto target = targetAt (e.position);
    const bool overOwn = target == Target::sourceDot || target == Target::sourceTip;
    // Repaints only when the hover changes, not on each mouse movement.
    if (overOwn != hoversOwnSource)
    {
        hoversOwnSource = overOwn;
        repaint();
    }
    // Zero stands for no source. The limit starts at otherReach and shrinks with each hit: of two
    // sources 6 and 4 pixels away, both in reach, the one at 4 wins in either order. At equal
    // distance the later one is kept.
    juce::int64 nearest = 0;
    float nearestDistance = otherReach;
    for (const auto& other : otherSources())
        if (const auto d = e.position.getDistanceFrom (pixelsOf (other)); d <= nearestDistance)
            nearest = other.key(), nearestDistance = d;
    if (nearest != hoveredKey)
    {
        hoveredKey = nearest;
        repaint();
    }
}

// No mouseMove() follows once the pointer is outside, so both hover states have to be cleared
// here.
void SourceMap::mouseExit (const juce::MouseEvent&)
{
    hoveredKey = 0;
    hoversOwnSource = false;
    repaint();
}

} // namespace tessaravine
