// The map's painting: the plan (once per size), the other sources, the listener and the source.
#include "SourceMap.h"

#include "SourceMapLook.h"

namespace tessaravine
{

using namespace source_map_look;

// The other sources under this one: dimmer, in their tracks' colours, named; hollow where they
// are bypassed, ringed where their listener faces elsewhere.
void SourceMap::paintOthers (juce::Graphics& g, const std::vector<SceneSource>& others) const
{
    const float ownListener = read (Parameter::listenerDirection);
    // Read once, so one pass judges the sources by the same link state.
    const bool ownLinked = processorRef.listenerLinkedFlag().load();
    g.setFont (juce::Font (11.5f));
    for (const auto& other : others)
    {
        const auto at = pixelsOf (other);
        // Alpha is set to 1 before the dimming, so a half transparent track colour ends at 0.7
        // like an opaque one, not at 0.35.
        const auto colour = (other.colour.isTransparent() ? otherColour : other.colour.withAlpha (1.0f)).withMultipliedAlpha (0.7f);
        g.setColour (colour);
        // Starts just outside the dot's radius of 4.5, which keeps a hollow dot open, and ends
        // where arrowTipOf() places the tip, so the arrow shows where a press turns the source.
        g.drawArrow ({ at + unitVector (other.sourceDegrees) * 5.0f, at + unitVector (other.sourceDegrees) * otherArrowLength }, 1.5f,
                     6.0f, 5.5f);
        if (other.bypassed)
            g.drawEllipse (around (at, 9.0f, 9.0f), 1.5f);
        else
            g.fillEllipse (around (at, 9.0f, 9.0f));

        // The difference is wrapped before it is compared, so 359.8 against 0.1 counts as 0.3 and
        // draws no ring. Two linked listeners get none even while their values differ.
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
        // A name wider than 120 pixels is cut with an ellipsis.
        g.drawText (other.name, juce::Rectangle<float> (120.0f, 13.0f).withCentre (at.translated (0.0f, side)),
                    juce::Justification::centred, true);
    }

    // A second pass, so the hover box covers the dots and names of sources that come later in the
    // list.
    for (const auto& other : others)
        if (other.key() == hoveredKey)
        {
            const auto hover = describe (other);
            // The width is an estimate of 7 pixels a character, at least 60: "Door, 2.1 m" has 11
            // characters and gets 77. Near an edge the box is pushed back inside the map.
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

    // A shadow 3 pixels lower than the panel; the panel then covers it except at the bottom
    // corners.
    g.setColour (juce::Colours::black.withAlpha (0.30f));
    g.fillRoundedRectangle (0.0f, 3.0f, w, h, 12.0f);
    g.setColour (mapBase);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 12.0f);

    // A soft radial glow, lightest at the centre.
    const float glowRadius = 1.38f * juce::jmax (w, h);
    // From the largest disc to the smallest, each laid over those before, so their faint alphas
    // add up towards the centre. The alpha falls along a smooth curve: 0.0035 at t = 1 and 0.051
    // at t = 0.5.
    for (int n = 128; n >= 1; --n)
    {
        const float t = static_cast<float> (n) / 128.0f;
        const float d = 2.0f * t * glowRadius;
        g.setColour (glowColour.withAlpha ((1.0f - t * t * (3.0f - 2.0f * t)) * 0.095f + 0.0035f));
        g.fillEllipse (around (mapCentre, d, d));
    }
    // Three broader washes follow the map's width and height, so they turn oval when the map is
    // not square.
    g.setColour (glowColour.withAlpha (0.135f));
    g.fillEllipse (around (mapCentre, 1.72f * w, 1.72f * h));
    g.setColour (glowColour.brighter (0.06f).withAlpha (0.18f));
    g.fillEllipse (around (mapCentre, 0.72f * w, 0.72f * h));
    g.setColour (glowColour.brighter (0.10f).withAlpha (0.08f));
    g.fillEllipse (around (mapCentre, 0.38f * w, 0.38f * h));

    // The half pixel inset puts a one pixel line fully inside the map. The limits at 0 keep a tiny
    // map from asking for a negative size.
    g.setColour (juce::Colour (0x28FFFFFF));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 12.0f, 1.0f);
    g.setColour (juce::Colour (0x18000000));
    g.drawRoundedRectangle (3.0f, 3.0f, juce::jmax (w - 6.0f, 0.0f), juce::jmax (h - 6.0f, 0.0f), 10.0f, 1.0f);

    g.setColour (haloColour.withAlpha (0.04f));
    // 42 pixels beyond the ring on each side, hence 84 on the diameter; what passes the map's edge
    // is clipped.
    g.fillEllipse (field.getX() - 42.0f, field.getY() - 42.0f, s + 84.0f, s + 84.0f);

    g.setColour (ringColour);
    // f * s is a diameter, so f is the ring's radius on the plan. The heavier ring at 1 is the
    // limit that toPixels() and planPositionOf() keep to.
    for (float f : { 0.25f, 0.5f, 0.75f, 1.0f })
        g.drawEllipse (around (m, f * s, f * s), f == 1.0f ? 1.25f : 0.75f);

    // Each ring's distance from the listener, where it crosses the diagonal to the front right.
    g.setFont (juce::Font (10.0f));
    g.setColour (labelColour.withAlpha (0.75f));
    for (float f : { 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const auto at = m + unitVector (45.0f) * (f * r);
        // Only the radius matters to distanceText(), so (f, 0) serves for a label on the diagonal.
        // Using it keeps the labels in step with the readout and the model's constants.
        g.drawText (distanceText (f, 0.0f), juce::Rectangle<float> (44.0f, 12.0f).withPosition (at.translated (3.0f, -13.0f)),
                    juce::Justification::centredLeft, false);
    }

    g.setColour (ringColour.withAlpha (0.55f));
    g.drawLine (field.getX(), m.y, field.getX() + s, m.y, 0.8f);
    g.drawLine (m.x, field.getY(), m.x, field.getY() + s, 0.8f);

    g.setColour (haloColour.withAlpha (0.12f));
    // Twelve ticks, 30 degrees apart, over the outer 8 percent of the radius: with a radius of 150
    // they run from 138 to 150.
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

// The layers go down as plan, focus frame, listener, tracked head, other sources, own source,
// readout. targetAt() tests the movable things in the opposite order, so a press takes what is
// seen on top; a change to one order needs the same change to the other.
void SourceMap::paint (juce::Graphics& g)
{
    const auto m = centre();

    // The plan itself changes only with the size: painted once at the screen's pixel scale, then
    // copied, so a window repaints in a fraction of the time.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Painted again when there is no image yet, when the window moves to a screen of another
    // scale, or when the size changes: 400 wide at a scale of 1.5 needs 600 pixels. Anything
    // paintPlan() came to draw from a parameter would go stale here unless it joined this test.
    if (! background.isValid() || backgroundScale != scale || background.getWidth() != juce::roundToInt (getWidth() * scale)
        || background.getHeight() != juce::roundToInt (getHeight() * scale))
    {
        backgroundScale = scale;
        // At least one pixel each way, so a map without a size still yields an image to draw into.
        // It starts out transparent, which leaves the area outside the rounded corners clear.
        background = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (getWidth() * scale)),
                                  juce::jmax (1, juce::roundToInt (getHeight() * scale)), true);
        juce::Graphics plan (background);
        // paintPlan() works in the map's own pixels; this enlarges them to the image's, and the
        // inverse scale below takes the image back to the map's size.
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
    const auto listenerFacing = unitVector (read (Parameter::listenerDirection));
    g.setColour (listenerColour.withAlpha (0.12f));
    g.fillEllipse (around (m, 37.0f, 44.0f));
    g.setColour (listenerColour.withAlpha (0.28f));
    g.fillEllipse (around (m, 28.0f, 35.0f));
    g.setColour (listenerColour);
    g.fillEllipse (around (m, 15.0f, 22.0f));
    g.setColour (listenerColour.brighter (0.12f));
    g.drawArrow ({ m + listenerFacing * 8.0f, listenerTip }, 2.0f, 8.0f, 7.0f);
    // Centred on the point from which targetAt() measures the reach of the listener's tip.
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
        // 8 pixels longer than the listener's arrow, so it still shows when the head faces
        // straight ahead and the two coincide.
        g.drawArrow ({ m + facing * 6.0f, m + facing * (listenerHandleLength + 8.0f) }, 2.5f, 9.0f, 8.0f);
    }

    paintOthers (g, otherSources());

    // The source: its glow grows with the distance the renderer last used and with the blur.
    const auto source = sourceCentre();
    const auto sourceTip = sourceHandle();
    const auto sourceFacing = unitVector (read (Parameter::sourceDirection));
    // The glow uses the renderer's snapshot while the dot uses the parameters, so the two can
    // differ until the renderer has caught up.
    const float q = processorRef.getPlacementSnapshot().distanceNorm;
    // With q and blur at 0 the radius is 5, which the dot of radius 6 hides; with both at 1 it is
    // 1.08 * 34, about 37.
    const float rho = (0.5f + 0.58f * q) * (10.0f + 24.0f * read (Parameter::blur));

    g.setColour (sourceGlow.withAlpha (0.10f));
    g.fillEllipse (around (source, 2.0f * rho + 20.0f, 2.0f * rho + 20.0f));
    g.setColour (sourceGlow.withAlpha (0.17f));
    g.fillEllipse (around (source, 2.0f * rho, 2.0f * rho));
    g.setColour (sourceGlow.withAlpha (0.45f));
    g.drawEllipse (around (source, 2.0f * rho, 2.0f * rho), 1.4f);
    g.setColour (sourceColour.withAlpha (0.28f));
    g.drawEllipse (around (source, 1.56f * rho, 1.56f * rho), 1.0f);
    g.setColour (sourceColour.withAlpha (0.92f));
    // Begins one pixel outside the dot and ends at sourceHandle(), the point a press must come
    // near to turn the source.
    g.drawArrow ({ source + sourceFacing * 7.0f, sourceTip }, 2.25f, 8.5f, 7.5f);
    g.setColour (sourceColour);
    g.fillEllipse (around (source, 12.0f, 12.0f));
    g.setColour (mapBase.withAlpha (0.55f));
    g.drawEllipse (around (source, 12.0f, 12.0f), 1.0f);
    g.setColour (sourceColour);
    g.fillEllipse (around (sourceTip, 7.0f, 7.0f));

    // Drawn last, so no dot, name or arrow covers the text.
    if (showsReadout())
    {
        // Above the source, or below it near the top of the plan; kept inside the map.
        const auto text = readout();
        g.setFont (juce::Font (12.0f));
        // Measured in the font set just before, with 7 pixels of room on either side.
        const float width = g.getCurrentFont().getStringWidthFloat (text) + 14.0f;
        // A source at y = 38 or higher up gets the box below it, one at y = 50 above it.
        // Constraining the box afterwards handles the left and right edges.
        const float above = source.y - 34.0f > 4.0f ? -34.0f : 34.0f;
        const auto box = juce::Rectangle<float> (width, 20.0f)
                             .withCentre (source.translated (0.0f, above))
                             .constrainedWithin (getLocalBounds().toFloat());
        g.setColour (mapBase.withAlpha (0.88f));
        g.fillRoundedRectangle (box, 5.0f);
        g.setColour (sourceColour.withAlpha (0.5f));
        g.drawRoundedRectangle (box.reduced (0.5f), 5.0f, 1.0f);
        g.setColour (listenerColour.brighter (0.3f));
        g.drawText (text, box, juce::Justification::centred, false);
    }
}

} // namespace tessaravine
