#include "TessaravineAudioProcessorEditor.h"

#include "engine/ParameterTable.h"
#include "renderer/PlacementModel.h"
#include "renderer/Primitives.h"

namespace tessaravine
{

using SourceMap = TessaravineAudioProcessorEditor::SourceMap;

namespace
{
constexpr float listenerHandleLength = 32.0f;
constexpr float sourceHandleLength = 30.0f;
// How far from what is drawn a press still takes it: the source's dot and arrow tip a little
// beyond their edge, the listener's tip a little more (it is the smallest thing to aim at).
constexpr float sourceDotReach = 8.0f;
constexpr float sourceTipReach = 8.0f;
constexpr float listenerTipReach = 10.0f;
constexpr float wheelListenerReach = 42.0f;

const juce::Colour mapBase { 0xFF090B0E };
const juce::Colour glowColour { 0xFF151C24 };
const juce::Colour haloColour { 0xFF6F8FA8 };
const juce::Colour ringColour { 0x24CDD8D2 };
const juce::Colour labelColour { 0xFF8F9897 };
const juce::Colour listenerColour { 0xFFB7C1B9 };
const juce::Colour headColour { 0xFFE1B866 };
const juce::Colour sourceGlow { 0xFFE1B866 };
const juce::Colour sourceColour { 0xFFFFD98A };
const juce::Colour otherColour { 0xFF8FB3D0 };  // another instance's source, where its track has no colour
const juce::Colour mismatchColour { 0xFFFFB454 };
constexpr float otherReach = 10.0f;
constexpr float otherArrowLength = 20.0f; // from another source's centre to its arrow's tip
// Another instance's listener facing elsewhere than this one's: its source is not where it sounds.
constexpr float listenerMismatchDegrees = 0.5f;

// The screen direction of a heading: 0 up towards FRONT, 90 right.
juce::Point<float> unitVector (float degrees)
{
    const float radians = degrees * juce::MathConstants<float>::pi / 180.0f;
    return { std::sin (radians), -std::cos (radians) };
}

float bearing (juce::Point<float> from, juce::Point<float> to)
{
    return std::atan2 (to.x - from.x, -(to.y - from.y)) * 180.0f / juce::MathConstants<float>::pi;
}

float snapTo45 (float degrees)
{
    return 45.0f * std::round (degrees / 45.0f); // halves away from zero
}

float defaultFor (const char* id)
{
    const auto* info = findParameterInfo (id);
    return info != nullptr ? info->defaultValue : 0.0f;
}

juce::Rectangle<float> around (juce::Point<float> centre, float width, float height)
{
    return juce::Rectangle<float> (width, height).withCentre (centre);
}

// "6.3 m" or "41 cm": how far a point of the plan is from the listener.
juce::String distanceText (float x, float y)
{
    using namespace model_facts;
    const float radius = juce::jmin (1.0f, std::sqrt (x * x + y * y));
    const float metres = std::pow (radius, distanceExponent) * distanceSpanMetres + nearestMetres;
    return metres < 1.0f ? juce::String (juce::roundToInt (metres * 100.0f)) + " cm" : juce::String (metres, 1) + " m";
}

// "Door, 6.3 m": what hovering over another source shows.
juce::String describe (const SceneSource& s)
{
    return s.name + ", " + distanceText (s.x, s.y) + (s.bypassed ? " (bypassed)" : "");
}

// Whether p lies inside the ellipse of this size around a centre.
bool inEllipse (juce::Point<float> p, juce::Point<float> centre, float width, float height)
{
    const float dx = (p.x - centre.x) / (width / 2.0f), dy = (p.y - centre.y) / (height / 2.0f);
    return dx * dx + dy * dy <= 1.0f;
}
} // namespace

juce::String SourceMap::readout() const
{
    const float x = read (ParameterIDs::sourceX), y = read (ParameterIDs::sourceY);
    const float toDegrees = 180.0f / juce::MathConstants<float>::pi;
    // Where the source is as the listener faces, and which way it faces against the way to the listener.
    const float side = wrapDegrees (std::atan2 (x, y) * toDegrees - read (ParameterIDs::listenerDirection));
    const auto where = std::abs (side) < 2.5f    ? juce::String ("ahead")
                       : std::abs (side) > 177.5f ? juce::String ("behind")
                                                  : juce::String (juce::roundToInt (std::abs (side))) + juce::String::fromUTF8 ("\u00b0 ")
                                                        + (side > 0.0f ? "right" : "left");
    const float turned = std::abs (wrapDegrees (read (ParameterIDs::sourceDirection) - std::atan2 (-x, -y) * toDegrees));
    const auto facing = turned < 10.0f    ? juce::String ("facing the listener")
                        : turned > 170.0f ? juce::String ("facing away")
                                          : "turned " + juce::String (juce::roundToInt (turned)) + juce::String::fromUTF8 ("\u00b0 from the listener");
    const auto dot = juce::String::fromUTF8 (" \u00b7 ");
    return distanceText (x, y) + dot + where + dot + facing;
}

bool SourceMap::showsReadout() const
{
    return dragMode == DragMode::moveSource || dragMode == DragMode::turnSource || dragMode == DragMode::turnListener
        || hoversOwnSource;
}

SourceMap::Target SourceMap::targetAt (juce::Point<float> p) const
{
    // What is drawn on top wins: the source, then the other instances' sources, then the listener.
    if (p.getDistanceFrom (sourceHandle()) <= sourceTipReach)
        return Target::sourceTip;
    if (p.getDistanceFrom (sourceCentre()) <= sourceDotReach)
        return Target::sourceDot;
    if (editableOtherAt (p, false).has_value())
        return Target::otherDot;
    if (editableOtherAt (p, true).has_value())
        return Target::otherTip;
    if (p.getDistanceFrom (listenerHandle()) <= listenerTipReach)
        return Target::listenerTip;
    if (inEllipse (p, centre(), 28.0f, 35.0f))
        return Target::listener;
    return Target::plan;
}

namespace
{
} // namespace

SourceMap::SourceMap (TessaravineAudioProcessor& p, PluginServices& s)
    : processorRef (p), services (s), parameters (p.parameters)
{
    setTitle ("Source");
    setDescription ("The floor plan. Arrow keys move the source (Shift: ten times as far); comma and period turn it, "
                    "brackets turn the listener (Shift: by 45 degrees). Double-click the listener to face the source.");
    setWantsKeyboardFocus (true);
}

void SourceMap::placeSource (float x, float y)
{
    const float length = std::sqrt (x * x + y * y);
    const float inside = length > 1.0f ? 1.0f / length : 1.0f;
    beginGesture (ParameterIDs::sourceX);
    beginGesture (ParameterIDs::sourceY);
    write (ParameterIDs::sourceX, juce::jlimit (-1.0f, 1.0f, x * inside));
    write (ParameterIDs::sourceY, juce::jlimit (-1.0f, 1.0f, y * inside));
    endGesture (ParameterIDs::sourceX);
    endGesture (ParameterIDs::sourceY);
    repaint();
}

bool SourceMap::keyPressed (const juce::KeyPress& key)
{
    const bool shift = key.getModifiers().isShiftDown();
    const float stepOnPlan = shift ? 0.1f : 0.01f, stepDegrees = shift ? 45.0f : 5.0f;
    const auto code = key.getKeyCode();
    const auto character = key.getTextCharacter();
    const auto move = [&] (float dx, float dy) {
        placeSource (read (ParameterIDs::sourceX) + dx, read (ParameterIDs::sourceY) + dy);
        return true;
    };
    const auto turn = [&] (const char* id, float degrees) {
        beginGesture (id);
        if (id == ParameterIDs::listenerDirection)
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
        return turn (ParameterIDs::sourceDirection, character == '<' ? -45.0f : -stepDegrees);
    if (character == '.' || character == '>')
        return turn (ParameterIDs::sourceDirection, character == '>' ? 45.0f : stepDegrees);
    if (character == '[' || character == '{')
        return turn (ParameterIDs::listenerDirection, character == '{' ? -45.0f : -stepDegrees);
    if (character == ']' || character == '}')
        return turn (ParameterIDs::listenerDirection, character == '}' ? 45.0f : stepDegrees);
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> SourceMap::createAccessibilityHandler()
{
    struct Value : juce::AccessibilityTextValueInterface
    {
        explicit Value (SourceMap& m) : map (m) {}
        bool isReadOnly() const override { return false; }
        juce::String getCurrentValueAsString() const override
        {
            return map.readout() + ", at " + juce::String (map.read (ParameterIDs::sourceX), 2) + ", "
                 + juce::String (map.read (ParameterIDs::sourceY), 2);
        }
        // Two numbers, x and y on the plan (-1 to 1), with anything between them.
        void setValueAsString (const juce::String& text) override
        {
            juce::StringArray numbers;
            numbers.addTokens (text.retainCharacters ("0123456789.-, "), ", ", {});
            numbers.removeEmptyStrings();
            if (numbers.size() != 2)
                return;
            const auto x = numbers[0].getFloatValue(), y = numbers[1].getFloatValue();
            if (std::isfinite (x) && std::isfinite (y))
                map.placeSource (x, y);
        }
        SourceMap& map;
    };
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions{},
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<Value> (*this) });
}

float SourceMap::read (const char* id) const
{
    if (auto* value = parameters.getRawParameterValue (id))
        return value->load();
    return defaultFor (id);
}

void SourceMap::write (const char* id, float value)
{
    if (auto* parameter = parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    if (id == ParameterIDs::listenerDirection)
        turnLinkedListeners (SourceEdit::Step::change, read (id));
}

void SourceMap::beginGesture (const char* id)
{
    if (auto* parameter = parameters.getParameter (id))
        parameter->beginChangeGesture();
    if (id == ParameterIDs::listenerDirection)
        turnLinkedListeners (SourceEdit::Step::begin, read (id));
}

void SourceMap::endGesture (const char* id)
{
    if (auto* parameter = parameters.getParameter (id))
        parameter->endChangeGesture();
    if (id == ParameterIDs::listenerDirection)
        turnLinkedListeners (SourceEdit::Step::end, read (id));
}

void SourceMap::turnLinkedListeners (SourceEdit::Step step, float degrees) const
{
    if (! processorRef.isListenerLinked().load())
        return;
    for (const auto& other : otherSources())
        if (other.listenerLinked)
        {
            SourceEdit edit;
            edit.step = step;
            edit.fields = SourceEdit::listenerDirection;
            edit.listenerDegrees = degrees;
            editOther (other.key(), edit);
        }
}

void SourceMap::setListenerLinked (bool linked)
{
    processorRef.setListenerLinked (linked);
    repaint();
}

juce::Rectangle<float> SourceMap::getFieldBounds() const
{
    const float fieldWidth = juce::jmax (static_cast<float> (getWidth()) - 20.0f, 0.0f);
    const float fieldHeight = juce::jmax (static_cast<float> (getHeight()) - 20.0f, 0.0f);
    const float side = juce::jmin (fieldWidth, fieldHeight);
    return { 10.0f + (fieldWidth - side) / 2.0f, 10.0f + (fieldHeight - side) / 2.0f, side, side };
}

juce::Point<float> SourceMap::centre() const
{
    return getFieldBounds().getCentre();
}

float SourceMap::unitRadius() const
{
    return getFieldBounds().getWidth() / 2.0f;
}

juce::Point<float> SourceMap::toPixels (float x, float y) const
{
    // Within the 20 m ring, where the model puts a source beyond it (a corner of the parameters'
    // square, or what another process wrote).
    const float length = std::sqrt (x * x + y * y);
    const float inside = length > 1.0f ? 1.0f / length : 1.0f;
    const auto m = centre();
    const float r = unitRadius();
    return { m.x + x * inside * r, m.y - y * inside * r };
}

juce::Point<float> SourceMap::sourceCentre() const
{
    return toPixels (read (ParameterIDs::sourceX), read (ParameterIDs::sourceY));
}

juce::Point<float> SourceMap::sourceHandle() const
{
    return sourceCentre() + unitVector (read (ParameterIDs::sourceDirection)) * sourceHandleLength;
}

juce::Point<float> SourceMap::listenerHandle() const
{
    return centre() + unitVector (read (ParameterIDs::listenerDirection)) * listenerHandleLength;
}

std::optional<float> SourceMap::headFacingDegrees() const
{
    const auto* tracker = services.getHeadTracker();
    const float yaw = tracker != nullptr ? tracker->getYawDegrees() : std::numeric_limits<float>::quiet_NaN();
    if (std::isnan (yaw))
        return std::nullopt;
    // A head turned to the left faces anticlockwise of the listener.
    return wrapDegrees (read (ParameterIDs::listenerDirection) - yaw);
}

void SourceMap::setSourceDirection (float degrees)
{
    write (ParameterIDs::sourceDirection, wrapDegrees (degrees));
    repaint();
}

void SourceMap::setListenerDirection (float degrees)
{
    write (ParameterIDs::listenerDirection, wrapDegrees (degrees));
    repaint();
}

std::optional<SceneSource> SourceMap::editableOtherAt (juce::Point<float> p, bool tip) const
{
    std::optional<SceneSource> nearest;
    float nearestDistance = otherReach;
    for (const auto& other : otherSources())
        if (const auto d = p.getDistanceFrom (tip ? arrowTipOf (other) : pixelsOf (other)); d <= nearestDistance)
            nearest = other, nearestDistance = d;
    return nearest;
}

juce::Point<float> SourceMap::arrowTipOf (const SceneSource& other) const
{
    return pixelsOf (other) + unitVector (other.sourceDegrees) * otherArrowLength;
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
    for (auto step : { SourceEdit::Step::begin, SourceEdit::Step::change, SourceEdit::Step::end })
    {
        SourceEdit edit;
        edit.step = step;
        edit.fields = SourceEdit::sourceDirection;
        edit.sourceDegrees = degrees;
        editOther (key, edit);
    }
}

juce::Point<float> SourceMap::planPositionOf (juce::Point<float> p) const
{
    const auto m = centre();
    const float r = unitRadius();
    float nx = (p.x - m.x) / r;
    float ny = -(p.y - m.y) / r;
    const float length = std::sqrt (nx * nx + ny * ny);
    if (length > 1.0f)
    {
        nx /= length;
        ny /= length;
    }
    return { juce::jlimit (-1.0f, 1.0f, nx), juce::jlimit (-1.0f, 1.0f, ny) };
}

void SourceMap::mouseDown (const juce::MouseEvent& e)
{
    // The map's menu: whether this listener is one with the other linked windows'.
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        menu.addItem ("One listener for the scene (turn with the other linked windows)", true,
                      processorRef.isListenerLinked().load(),
                      [safe = juce::Component::SafePointer<SourceMap> (this)] {
                          if (safe != nullptr)
                              safe->setListenerLinked (! safe->processorRef.isListenerLinked().load());
                      });
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
        dragMode = DragMode::none;
        return;
    }

    const auto p = e.position;
    dragMode = DragMode::none;
    grabOffset = {};
    const auto target = e.mods.isAltDown() ? Target::sourceTip : targetAt (p);
    switch (target)
    {
        case Target::sourceTip:
            dragMode = DragMode::turnSource;
            beginGesture (ParameterIDs::sourceDirection);
            // Alt turns the source towards the pointer at once; its arrow's tip is taken as it is.
            if (e.mods.isAltDown())
                mouseDrag (e);
            return;
        case Target::listenerTip:
        case Target::listener:
            dragMode = DragMode::turnListener;
            beginGesture (ParameterIDs::listenerDirection);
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
            if (other.has_value() && editOther (other->key(), begin))
            {
                draggedKey = other->key();
                dragMode = byDot ? DragMode::moveOther : DragMode::turnOther;
            }
            return;
        }
        case Target::sourceDot:
            // Taken where it is: it moves with the pointer from here, without jumping to it.
            grabOffset = sourceCentre() - p;
            dragMode = DragMode::moveSource;
            beginGesture (ParameterIDs::sourceX);
            beginGesture (ParameterIDs::sourceY);
            repaint();
            return;
        case Target::plan:
            // Anywhere else on the plan: the source goes there.
            dragMode = DragMode::moveSource;
            beginGesture (ParameterIDs::sourceX);
            beginGesture (ParameterIDs::sourceY);
            mouseDrag (e);
            return;
    }
}

void SourceMap::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == DragMode::none && e.mods.isPopupMenu())
        return;
    const auto p = e.position;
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
            const auto at = planPositionOf (p);
            SourceEdit change;
            change.fields = SourceEdit::position;
            change.x = at.x;
            change.y = at.y;
            editOther (draggedKey, change);
            break;
        }
        case DragMode::turnOther:
        {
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
            const auto at = planPositionOf (p + grabOffset);
            write (ParameterIDs::sourceX, at.x);
            write (ParameterIDs::sourceY, at.y);
            repaint();
            break;
        }
        case DragMode::none:
            break;
    }
}

void SourceMap::mouseUp (const juce::MouseEvent&)
{
    switch (dragMode)
    {
        case DragMode::turnListener:
            endGesture (ParameterIDs::listenerDirection);
            break;
        case DragMode::turnSource:
            endGesture (ParameterIDs::sourceDirection);
            break;
        case DragMode::moveSource:
            endGesture (ParameterIDs::sourceX);
            endGesture (ParameterIDs::sourceY);
            break;
        case DragMode::moveOther:
        case DragMode::turnOther:
        {
            SourceEdit end;
            end.step = SourceEdit::Step::end;
            end.fields = dragMode == DragMode::moveOther ? SourceEdit::position : SourceEdit::sourceDirection;
            editOther (draggedKey, end);
            break;
        }
        case DragMode::none:
            break;
    }
    dragMode = DragMode::none;
    draggedKey = 0;
    repaint();
}

void SourceMap::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto target = targetAt (e.position);
    // On another source: it faces this window's listener, as the own source does on a double-click.
    if (target == Target::otherDot || target == Target::otherTip)
    {
        if (const auto other = editableOtherAt (e.position, target == Target::otherTip))
            turnOtherInOneGesture (other->key(), std::atan2 (-other->x, -other->y) * 180.0f / juce::MathConstants<float>::pi);
        return;
    }

    const float x = read (ParameterIDs::sourceX);
    const float y = read (ParameterIDs::sourceY);
    const float toDegrees = 180.0f / juce::MathConstants<float>::pi;

    // On the listener: it turns to face the source where the source is (its presses moved nothing).
    if (target == Target::listener || target == Target::listenerTip)
    {
        beginGesture (ParameterIDs::listenerDirection);
        setListenerDirection (std::atan2 (x, y) * toDegrees);
        endGesture (ParameterIDs::listenerDirection);
    }
    else
    {
        beginGesture (ParameterIDs::sourceDirection);
        setSourceDirection (std::atan2 (-x, -y) * toDegrees);
        endGesture (ParameterIDs::sourceDirection);
    }
}

void SourceMap::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const float delta = std::abs (wheel.deltaY) > std::abs (wheel.deltaX) ? wheel.deltaY : wheel.deltaX;
    const float step = 90.0f * delta;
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
    const bool listener = target == Target::listener || target == Target::listenerTip
                       || (target == Target::plan && e.position.getDistanceFrom (centre()) <= wheelListenerReach);
    const char* id = listener ? ParameterIDs::listenerDirection : ParameterIDs::sourceDirection;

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

std::vector<SceneSource> SourceMap::otherSources() const
{
    const auto& membership = services.getSceneMembership();
    auto all = membership.getScene().sources();
    all.erase (std::remove_if (all.begin(), all.end(),
                               [&] (const SceneSource& s) { return s.process == 0 && s.order == membership.getOrder(); }),
               all.end());
    return all;
}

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
    if (overOwn != hoversOwnSource)
    {
        hoversOwnSource = overOwn;
        repaint();
    }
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

void SourceMap::mouseExit (const juce::MouseEvent&)
{
    hoveredKey = 0;
    hoversOwnSource = false;
    repaint();
}

// The other sources under this one: dimmer, in their tracks' colours, named; hollow where they
// are bypassed, ringed where their listener faces elsewhere.
void SourceMap::paintOthers (juce::Graphics& g, const std::vector<SceneSource>& others) const
{
    const float ownListener = read (ParameterIDs::listenerDirection);
    const bool ownLinked = processorRef.isListenerLinked().load();
    g.setFont (juce::Font (11.5f));
    for (const auto& other : others)
    {
        const auto at = pixelsOf (other);
        const auto colour = (other.colour.isTransparent() ? otherColour : other.colour.withAlpha (1.0f)).withMultipliedAlpha (0.7f);
        g.setColour (colour);
        g.drawArrow ({ at + unitVector (other.sourceDegrees) * 5.0f, at + unitVector (other.sourceDegrees) * otherArrowLength }, 1.5f,
                     6.0f, 5.5f);
        if (other.bypassed)
            g.drawEllipse (around (at, 9.0f, 9.0f), 1.5f);
        else
            g.fillEllipse (around (at, 9.0f, 9.0f));

        if (std::abs (wrapDegrees (other.listenerDegrees - ownListener)) > listenerMismatchDegrees
            && ! (ownLinked && other.listenerLinked))
        {
            g.setColour (mismatchColour.withAlpha (0.85f));
            g.drawEllipse (around (at, 15.0f, 15.0f), 1.2f);
        }

        // The name under the dot, or above it where the arrow points down.
        const float side = unitVector (other.sourceDegrees).y > 0.5f ? -13.0f : 13.0f;
        // The name brighter than the dot, so it reads on the dark plan.
        g.setColour (colour.withAlpha (1.0f).brighter (other.key() == hoveredKey ? 0.5f : 0.25f));
        g.drawText (other.name, juce::Rectangle<float> (120.0f, 13.0f).withCentre (at.translated (0.0f, side)),
                    juce::Justification::centred, true);
    }

    for (const auto& other : others)
        if (other.key() == hoveredKey)
        {
            const auto hover = describe (other);
            const auto box = juce::Rectangle<float> (juce::jmax (60.0f, 7.0f * static_cast<float> (hover.length())), 18.0f)
                                 .withCentre (pixelsOf (other).translated (0.0f, -18.0f))
                                 .constrainedWithin (getLocalBounds().toFloat());
            g.setColour (mapBase.withAlpha (0.85f));
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (listenerColour);
            g.drawText (hover, box, juce::Justification::centred, true);
        }
}

// The floor plan: the map's panel, its glow, the rings, the axes and their labels.
void SourceMap::paintPlan (juce::Graphics& g) const
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const juce::Point<float> mapCentre (w / 2.0f, h / 2.0f);
    const auto field = getFieldBounds();
    const float s = field.getWidth();
    const auto m = centre();
    const float r = s / 2.0f;

    g.setColour (juce::Colours::black.withAlpha (0.30f));
    g.fillRoundedRectangle (0.0f, 3.0f, w, h, 12.0f);
    g.setColour (mapBase);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 12.0f);

    // A soft radial glow, lightest at the centre.
    const float glowRadius = 1.38f * juce::jmax (w, h);
    for (int n = 128; n >= 1; --n)
    {
        const float t = static_cast<float> (n) / 128.0f;
        const float d = 2.0f * t * glowRadius;
        g.setColour (glowColour.withAlpha ((1.0f - t * t * (3.0f - 2.0f * t)) * 0.095f + 0.0035f));
        g.fillEllipse (around (mapCentre, d, d));
    }
    g.setColour (glowColour.withAlpha (0.135f));
    g.fillEllipse (around (mapCentre, 1.72f * w, 1.72f * h));
    g.setColour (glowColour.brighter (0.06f).withAlpha (0.18f));
    g.fillEllipse (around (mapCentre, 0.72f * w, 0.72f * h));
    g.setColour (glowColour.brighter (0.10f).withAlpha (0.08f));
    g.fillEllipse (around (mapCentre, 0.38f * w, 0.38f * h));

    g.setColour (juce::Colour (0x28FFFFFF));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 12.0f, 1.0f);
    g.setColour (juce::Colour (0x18000000));
    g.drawRoundedRectangle (3.0f, 3.0f, juce::jmax (w - 6.0f, 0.0f), juce::jmax (h - 6.0f, 0.0f), 10.0f, 1.0f);

    g.setColour (haloColour.withAlpha (0.04f));
    g.fillEllipse (field.getX() - 42.0f, field.getY() - 42.0f, s + 84.0f, s + 84.0f);

    g.setColour (ringColour);
    for (float f : { 0.25f, 0.5f, 0.75f, 1.0f })
        g.drawEllipse (around (m, f * s, f * s), f == 1.0f ? 1.25f : 0.75f);

    // Each ring's distance from the listener, where it crosses the diagonal to the front right.
    g.setFont (juce::Font (10.0f));
    g.setColour (labelColour.withAlpha (0.75f));
    for (float f : { 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const auto at = m + unitVector (45.0f) * (f * r);
        g.drawText (distanceText (f, 0.0f), juce::Rectangle<float> (44.0f, 12.0f).withPosition (at.translated (3.0f, -13.0f)),
                    juce::Justification::centredLeft, false);
    }

    g.setColour (ringColour.withAlpha (0.55f));
    g.drawLine (field.getX(), m.y, field.getX() + s, m.y, 0.8f);
    g.drawLine (m.x, field.getY(), m.x, field.getY() + s, 0.8f);

    g.setColour (haloColour.withAlpha (0.12f));
    for (int i = 0; i < 12; ++i)
    {
        const auto u = unitVector (30.0f * static_cast<float> (i));
        g.drawLine ({ m + u * (0.92f * r), m + u * r }, 1.0f);
    }

    g.setFont (juce::Font (10.5f, juce::Font::bold));
    g.setColour (labelColour.withAlpha (0.88f));
    const int x0 = juce::roundToInt (field.getX()), y0 = juce::roundToInt (field.getY()), s0 = juce::roundToInt (s);
    g.drawText ("FRONT", x0, y0, s0, 18, juce::Justification::centred, true);
    g.drawText ("BACK", x0, juce::roundToInt (field.getY() + s - 18.0f), s0, 18, juce::Justification::centred, true);
    g.drawText ("LEFT", x0, y0, 44, s0, juce::Justification::centredLeft, true);
    g.drawText ("RIGHT", juce::roundToInt (field.getX() + s - 44.0f), y0, 44, s0, juce::Justification::centredRight, true);
}

void SourceMap::paint (juce::Graphics& g)
{
    const auto m = centre();

    // The plan itself changes only with the size: painted once at the screen's pixel scale, then
    // copied, so a window repaints in a fraction of the time.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! background.isValid() || backgroundScale != scale || background.getWidth() != juce::roundToInt (getWidth() * scale)
        || background.getHeight() != juce::roundToInt (getHeight() * scale))
    {
        backgroundScale = scale;
        background = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (getWidth() * scale)),
                                  juce::jmax (1, juce::roundToInt (getHeight() * scale)), true);
        juce::Graphics plan (background);
        plan.addTransform (juce::AffineTransform::scale (scale));
        paintPlan (plan);
    }
    g.drawImageTransformed (background, juce::AffineTransform::scale (1.0f / scale));
    if (hasKeyboardFocus (false))
    {
        // Where the keys go.
        g.setColour (sourceGlow.withAlpha (0.55f));
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 12.0f, 1.5f);
    }

    // The listener, taller than wide, with the arrow of where it faces.
    const auto listenerTip = listenerHandle();
    const auto listenerFacing = unitVector (read (ParameterIDs::listenerDirection));
    g.setColour (listenerColour.withAlpha (0.12f));
    g.fillEllipse (around (m, 37.0f, 44.0f));
    g.setColour (listenerColour.withAlpha (0.28f));
    g.fillEllipse (around (m, 28.0f, 35.0f));
    g.setColour (listenerColour);
    g.fillEllipse (around (m, 15.0f, 22.0f));
    g.setColour (listenerColour.brighter (0.12f));
    g.drawArrow ({ m + listenerFacing * 8.0f, listenerTip }, 2.0f, 8.0f, 7.0f);
    g.fillEllipse (around (listenerTip, 6.5f, 6.5f));
    g.setColour (mapBase.withAlpha (0.55f));
    g.drawEllipse (around (m, 15.0f, 22.0f), 1.0f);
    g.setFont (juce::Font (10.0f));
    g.setColour (labelColour.withAlpha (0.8f));
    g.drawText ("Listener", around (m.translated (0.0f, 27.0f), 60.0f, 12.0f), juce::Justification::centred, false);

    // The tracked head: where the listener really faces, live.
    if (const auto head = headFacingDegrees())
    {
        const auto facing = unitVector (*head);
        g.setColour (headColour);
        g.drawArrow ({ m + facing * 6.0f, m + facing * (listenerHandleLength + 8.0f) }, 2.5f, 9.0f, 8.0f);
    }

    paintOthers (g, otherSources());

    // The source: its glow grows with the distance the renderer last used and with the blur.
    const auto source = sourceCentre();
    const auto sourceTip = sourceHandle();
    const auto sourceFacing = unitVector (read (ParameterIDs::sourceDirection));
    const float q = processorRef.getPlacementSnapshot().distanceNorm;
    const float rho = (0.5f + 0.58f * q) * (10.0f + 24.0f * read (ParameterIDs::blur));

    g.setColour (sourceGlow.withAlpha (0.10f));
    g.fillEllipse (around (source, 2.0f * rho + 20.0f, 2.0f * rho + 20.0f));
    g.setColour (sourceGlow.withAlpha (0.17f));
    g.fillEllipse (around (source, 2.0f * rho, 2.0f * rho));
    g.setColour (sourceGlow.withAlpha (0.45f));
    g.drawEllipse (around (source, 2.0f * rho, 2.0f * rho), 1.4f);
    g.setColour (sourceColour.withAlpha (0.28f));
    g.drawEllipse (around (source, 1.56f * rho, 1.56f * rho), 1.0f);
    g.setColour (sourceColour.withAlpha (0.92f));
    g.drawArrow ({ source + sourceFacing * 7.0f, sourceTip }, 2.25f, 8.5f, 7.5f);
    g.setColour (sourceColour);
    g.fillEllipse (around (source, 12.0f, 12.0f));
    g.setColour (mapBase.withAlpha (0.55f));
    g.drawEllipse (around (source, 12.0f, 12.0f), 1.0f);
    g.setColour (sourceColour);
    g.fillEllipse (around (sourceTip, 7.0f, 7.0f));

    if (showsReadout())
    {
        // Above the source, or below it near the top of the plan; kept inside the map.
        const auto text = readout();
        g.setFont (juce::Font (12.0f));
        const float width = g.getCurrentFont().getStringWidthFloat (text) + 14.0f;
        const float above = source.y - 34.0f > 4.0f ? -34.0f : 34.0f;
        const auto box = juce::Rectangle<float> (width, 20.0f).withCentre (source.translated (0.0f, above)).constrainedWithin (getLocalBounds().toFloat());
        g.setColour (mapBase.withAlpha (0.88f));
        g.fillRoundedRectangle (box, 5.0f);
        g.setColour (sourceColour.withAlpha (0.5f));
        g.drawRoundedRectangle (box.reduced (0.5f), 5.0f, 1.0f);
        g.setColour (listenerColour.brighter (0.3f));
        g.drawText (text, box, juce::Justification::centred, false);
    }
}
} // namespace tessaravine
