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
constexpr float handleReach = 16.0f;
constexpr float doubleClickListenerReach = 40.0f;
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

// "Door, 6.3 m": what hovering over another source shows.
juce::String describe (const SceneSource& s)
{
    using namespace model_facts;
    const float radius = juce::jmin (1.0f, std::sqrt (s.x * s.x + s.y * s.y));
    const float metres = std::pow (radius, distanceExponent) * distanceSpanMetres + nearestMetres;
    const auto distance = metres < 1.0f ? juce::String (juce::roundToInt (metres * 100.0f)) + " cm" : juce::String (metres, 1) + " m";
    return s.name + ", " + distance + (s.bypassed ? " (bypassed)" : "");
}
} // namespace

SourceMap::SourceMap (TessaravineAudioProcessor& p, PluginServices& s)
    : processorRef (p), services (s), parameters (p.parameters)
{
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
    const bool onOwnHandle = p.getDistanceFrom (sourceHandle()) <= handleReach;
    if (p.getDistanceFrom (listenerHandle()) <= handleReach)
    {
        dragMode = DragMode::turnListener;
        beginGesture (ParameterIDs::listenerDirection);
    }
    else if (! e.mods.isAltDown() && ! onOwnHandle)
    {
        // Another instance's source, by its dot or its arrow's tip: that instance's own gesture.
        const auto byDot = editableOtherAt (p, false);
        const auto other = byDot.has_value() ? byDot : editableOtherAt (p, true);
        if (other.has_value())
        {
            SourceEdit begin;
            begin.step = SourceEdit::Step::begin;
            begin.fields = byDot.has_value() ? SourceEdit::position : SourceEdit::sourceDirection;
            if (editOther (other->key(), begin))
            {
                draggedKey = other->key();
                dragMode = byDot.has_value() ? DragMode::moveOther : DragMode::turnOther;
            }
        }
    }

    if (dragMode == DragMode::none)
    {
        if (e.mods.isAltDown() || onOwnHandle)
        {
            dragMode = DragMode::turnSource;
            beginGesture (ParameterIDs::sourceDirection);
        }
        else
        {
            dragMode = DragMode::moveSource;
            beginGesture (ParameterIDs::sourceX);
            beginGesture (ParameterIDs::sourceY);
        }
    }

    mouseDrag (e);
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
        case DragMode::none:
        default:
        {
            const auto at = planPositionOf (p);
            write (ParameterIDs::sourceX, at.x);
            write (ParameterIDs::sourceY, at.y);
            repaint();
            break;
        }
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
}

void SourceMap::mouseDoubleClick (const juce::MouseEvent& e)
{
    // On another source: it faces this window's listener, as the own source does on a double-click.
    if (const auto other = editableOtherAt (e.position, false))
    {
        turnOtherInOneGesture (other->key(), std::atan2 (-other->x, -other->y) * 180.0f / juce::MathConstants<float>::pi);
        return;
    }

    const float x = read (ParameterIDs::sourceX);
    const float y = read (ParameterIDs::sourceY);
    const float toDegrees = 180.0f / juce::MathConstants<float>::pi;

    if (e.position.getDistanceFrom (centre()) <= doubleClickListenerReach)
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

    const bool listener = e.position.getDistanceFrom (centre()) <= wheelListenerReach;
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
    repaint();
}

// The other sources under this one: dimmer, in their tracks' colours, named; hollow where they
// are bypassed, ringed where their listener faces elsewhere.
void SourceMap::paintOthers (juce::Graphics& g, const std::vector<SceneSource>& others) const
{
    const float ownListener = read (ParameterIDs::listenerDirection);
    const bool ownLinked = processorRef.isListenerLinked().load();
    g.setFont (juce::Font (10.5f));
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
        g.setColour (colour.withMultipliedAlpha (other.key() == hoveredKey ? 1.4f : 1.0f));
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
}
} // namespace tessaravine
