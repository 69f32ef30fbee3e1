// Where the map draws things, what a press takes, and what the readout says.
#include "SourceMap.h"

#include "SourceMapLook.h"

namespace tessaravine
{

using namespace source_map_look;

// Turns parameter values into map pixels and pointer positions back into plan positions, and
// derives press targets and the readout from them. On the plan the listener is at (0, 0), the
// outer ring has radius 1 and y grows towards the front, so y changes sign on the way to pixels.
// Both directions rest on getFieldBounds(), through centre() and unitRadius(), and must stay
// inverse to each other inside the ring. Nothing is cached here, so results follow the current
// size and values.
juce::String SourceMap::readout() const
{
    const float x = read (Parameter::sourceX), y = read (Parameter::sourceY);
    // atan2 gets x before y, which makes 0 the front and 90 the right, as in unitVector(). A
    // source at (1, 0) with the listener at 30 gives 90 - 30 = 60, hence "60° right".
    const float toDegrees = 180.0f / juce::MathConstants<float>::pi;
    // Where the source is as the listener faces, and which way it faces against the way to the listener.
    const float side = wrapDegrees (std::atan2 (x, y) * toDegrees - read (Parameter::listenerDirection));
    const auto where = std::abs (side) < 2.5f    ? juce::String ("ahead")
                       : std::abs (side) > 177.5f ? juce::String ("behind")
                                                  : juce::String (juce::roundToInt (std::abs (side))) + juce::String::fromUTF8 ("\u00b0 ")
                                                        + (side > 0.0f ? "right" : "left");
    // Negating both coordinates gives the heading from the source back to the listener. At (1, 0)
    // it is -90, so a source direction of 0 reads "turned 90° from the listener"; abs drops which
    // way it is turned.
    const float turned = std::abs (wrapDegrees (read (Parameter::sourceDirection) - std::atan2 (-x, -y) * toDegrees));
    const auto facing = turned < 10.0f    ? juce::String ("facing the listener")
                        : turned > 170.0f ? juce::String ("facing away")
                                          : "turned " + juce::String (juce::roundToInt (turned))
                                                + juce::String::fromUTF8 ("\u00b0 from the listener");
    const auto dot = juce::String::fromUTF8 (" \u00b7 ");
    return distanceText (x, y) + dot + where + dot + facing;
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
    // Dots come before tips among the others: a press halfway along a 20 pixel arrow is within
    // reach of both and moves the source.
    if (editableOtherAt (p, true).has_value())
        return Target::otherTip;
    if (p.getDistanceFrom (listenerHandle()) <= listenerTipReach)
        return Target::listenerTip;
    // The same ellipse as the listener's inner halo in paint(); change both together.
    if (inEllipse (p, centre(), 28.0f, 35.0f))
        return Target::listener;
    return Target::plan;
}

float SourceMap::read (Parameter p) const
{
    return processorRef.parameterAccess.read (p);
}

// The largest centred square that leaves a 10 pixel margin. A 420 by 320 map gives 400 by 300, so
// a side of 300 at (60, 10). Below 20 pixels the side is 0, not negative.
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
    // Scaling both coordinates by one factor keeps the bearing: (1, 1) is drawn at about (0.71,
    // 0.71), on the ring.
    const float inside = length > 1.0f ? 1.0f / length : 1.0f;
    const auto m = centre();
    const float r = unitRadius();
    return { m.x + x * inside * r, m.y - y * inside * r };
}

juce::Point<float> SourceMap::sourceCentre() const
{
    return toPixels (read (Parameter::sourceX), read (Parameter::sourceY));
}

juce::Point<float> SourceMap::sourceHandle() const
{
    return sourceCentre() + unitVector (read (Parameter::sourceDirection)) * sourceHandleLength;
}

juce::Point<float> SourceMap::listenerHandle() const
{
    return centre() + unitVector (read (Parameter::listenerDirection)) * listenerHandleLength;
}

std::optional<float> SourceMap::headFacingDegrees() const
{
    const auto* tracker = services.getHeadTracker();
    // A missing tracker and a tracker without a reading both end up as NaN, so one test covers
    // them.
    const float yaw = tracker != nullptr ? tracker->getYawDegrees() : std::numeric_limits<float>::quiet_NaN();
    if (std::isnan (yaw))
        return std::nullopt;
    // A head turned to the left faces anticlockwise of the listener.
    return wrapDegrees (read (Parameter::listenerDirection) - yaw);
}

std::optional<SceneSource> SourceMap::editableOtherAt (juce::Point<float> p, bool tip) const
{
    std::optional<SceneSource> nearest;
    // Starting at the reach makes it the limit as well. On equal distances the later source wins,
    // which is also the one painted later.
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

juce::Point<float> SourceMap::planPositionOf (juce::Point<float> p) const
{
    const auto m = centre();
    const float r = unitRadius();
    float nx = (p.x - m.x) / r;
    float ny = -(p.y - m.y) / r;
    const float length = std::sqrt (nx * nx + ny * ny);
    // Outside the ring the point slides to the ring along its own bearing: 300 pixels right of the
    // centre with a radius of 150 gives (2, 0), then (1, 0).
    if (length > 1.0f)
    {
        nx /= length;
        ny /= length;
    }
    // Rounding in the division could leave a coordinate just past 1.
    return { juce::jlimit (-1.0f, 1.0f, nx), juce::jlimit (-1.0f, 1.0f, ny) };
}

std::vector<SceneSource> SourceMap::otherSources() const
{
    const auto& membership = services.getSceneMembership();
    auto all = membership.getScene().sources();
    // Both parts are needed to leave out only our own source: an instance in another process may
    // have the same order number.
    all.erase (std::remove_if (all.begin(), all.end(),
                               [&] (const SceneSource& s) { return s.process == 0 && s.order == membership.getOrder(); }),
               all.end());
    return all;
}

} // namespace tessaravine
