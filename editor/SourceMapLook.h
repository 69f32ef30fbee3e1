#pragma once

// What the source map's files share: its sizes, its colours, and small geometry on the plan.

#include "services/scene/SceneRegistry.h"

#include "renderer/PlacementModel.h"
#include "renderer/Primitives.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tessaravine::source_map_look
{
inline constexpr float listenerHandleLength = 32.0f;
inline constexpr float sourceHandleLength = 30.0f;
// How far from what is drawn a press still takes it: the source's dot and arrow tip a little
// beyond their edge, the listener's tip a little more (it is the smallest thing to aim at).
inline constexpr float sourceDotReach = 8.0f;
inline constexpr float sourceTipReach = 8.0f;
inline constexpr float listenerTipReach = 10.0f;
inline constexpr float wheelListenerReach = 42.0f;

inline const juce::Colour mapBase { 0xFF090B0E };
inline const juce::Colour glowColour { 0xFF151C24 };
inline const juce::Colour haloColour { 0xFF6F8FA8 };
inline const juce::Colour ringColour { 0x24CDD8D2 };
inline const juce::Colour labelColour { 0xFF8F9897 };
inline const juce::Colour listenerColour { 0xFFB7C1B9 };
inline const juce::Colour headColour { 0xFFE1B866 };
inline const juce::Colour sourceGlow { 0xFFE1B866 };
inline const juce::Colour sourceColour { 0xFFFFD98A };
inline const juce::Colour otherColour { 0xFF8FB3D0 };  // another instance's source, where its track has no colour
inline const juce::Colour mismatchColour { 0xFFFFB454 };
inline constexpr float otherReach = 10.0f;
inline constexpr float otherArrowLength = 20.0f; // from another source's centre to its arrow's tip
// Another instance's listener facing elsewhere than this one's: its source is not where it sounds.
inline constexpr float listenerMismatchDegrees = 0.5f;

// The screen direction of a heading: 0 up towards FRONT, 90 right.
inline juce::Point<float> unitVector (float degrees)
{
    const float radians = degrees * juce::MathConstants<float>::pi / 180.0f;
    return { std::sin (radians), -std::cos (radians) };
}

inline float bearing (juce::Point<float> from, juce::Point<float> to)
{
    return std::atan2 (to.x - from.x, -(to.y - from.y)) * 180.0f / juce::MathConstants<float>::pi;
}

inline float snapTo45 (float degrees)
{
    return 45.0f * std::round (degrees / 45.0f); // halves away from zero
}

inline juce::Rectangle<float> around (juce::Point<float> centre, float width, float height)
{
    return juce::Rectangle<float> (width, height).withCentre (centre);
}

// "6.3 m" or "41 cm": how far a point of the plan is from the listener.
inline juce::String distanceText (float x, float y)
{
    using namespace model_facts;
    const float radius = juce::jmin (1.0f, std::sqrt (x * x + y * y));
    const float metres = std::pow (radius, distanceExponent) * distanceSpanMetres + nearestMetres;
    return metres < 1.0f ? juce::String (juce::roundToInt (metres * 100.0f)) + " cm" : juce::String (metres, 1) + " m";
}

// "Door, 6.3 m": what hovering over another source shows.
inline juce::String describe (const SceneSource& s)
{
    return s.name + ", " + distanceText (s.x, s.y) + (s.bypassed ? " (bypassed)" : "");
}

// Whether p lies inside the ellipse of this size around a centre.
inline bool inEllipse (juce::Point<float> p, juce::Point<float> centre, float width, float height)
{
    const float dx = (p.x - centre.x) / (width / 2.0f), dy = (p.y - centre.y) / (height / 2.0f);
    return dx * dx + dy * dy <= 1.0f;
}
} // namespace tessaravine::source_map_look
