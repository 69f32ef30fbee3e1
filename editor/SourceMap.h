#pragma once

#include "engine/TessaravineAudioProcessor.h"
#include "services/PluginServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace tessaravine
{

// The floor plan on which the user moves and turns the source and turns the listener, with the
// other instances' sources. Its geometry (SourceMapGeometry.cpp), its input (SourceMap.cpp) and
// its painting (SourceMapPainting.cpp) are kept apart.
class SourceMap : public juce::Component
{
public:
    enum class DragMode
    {
        none = 0,
        moveSource = 1,
        turnSource = 2,
        turnListener = 3,
        moveOther = 4, // another instance's source, by its dot
        turnOther = 5  // another instance's source, by its arrow's tip
    };

    SourceMap (TessaravineAudioProcessor&, PluginServices&);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // With the map focused (a click or Tab): the arrow keys move the source by 0.01 of the
    // plan (Shift: 0.1), , and . turn it by 5 degrees (Shift: 45), [ and ] the listener; each
    // press one gesture.
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    // "Source" for screen readers, with the readout as its value; a value of "x, y" places it.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    // Puts the source at a point of the plan (within the 20 m ring) as one gesture.
    void placeSource (float x, float y);

    // The other instances' sources, in this process and others, as they are now, and where they are drawn.
    std::vector<SceneSource> otherSources() const;
    juce::Point<float> pixelsOf (const SceneSource& other) const { return toPixels (other.x, other.y); }
    // What hovering over another source shows ("Door, 2.1 m"); empty while none is hovered.
    juce::String hoverText() const;
    // Where another source's arrow ends: a press there turns it.
    juce::Point<float> arrowTipOf (const SceneSource& other) const;

    // What a press at a point takes: what is drawn on top there.
    enum class Target
    {
        plan,        // nothing: the source goes there
        sourceDot,   // moves the source
        sourceTip,   // turns the source
        otherDot,    // moves another instance's source
        otherTip,    // turns it
        listenerTip, // turns the listener
        listener     // its body: turns it too
    };
    Target targetAt (juce::Point<float> p) const;

    // Where the own source is and which way it faces ("2.4 m · 35° right · facing the
    // listener"), shown beside it while it is dragged or turned, the listener turned, or the
    // pointer rests on it.
    juce::String readout() const;
    bool showsReadout() const;

    juce::Rectangle<float> getFieldBounds() const;
    // One listener for the scene: this instance's listener turns with every other linked
    // instance's (each as its own gesture), from whichever window turns it. In the map's menu.
    void setListenerLinked (bool linked);
    void setSourceDirection (float degrees);
    void setListenerDirection (float degrees);

    // Where things are drawn, in the map's pixels, from the current parameter values.
    juce::Point<float> centre() const;
    juce::Point<float> sourceCentre() const;
    juce::Point<float> sourceHandle() const;
    juce::Point<float> listenerHandle() const;
    // Where the tracked head faces on the plan, in degrees clockwise from the front: the
    // listener's direction turned by the head. None while no head is tracked.
    std::optional<float> headFacingDegrees() const;

    DragMode getDragMode() const noexcept { return dragMode; }

private:
    TessaravineAudioProcessor& processorRef;
    PluginServices& services;
    DragMode dragMode = DragMode::none;

    float read (Parameter p) const;
    void write (Parameter p, float value);
    void beginGesture (Parameter p);
    void endGesture (Parameter p);
    void paintOthers (juce::Graphics&, const std::vector<SceneSource>&) const;
    void paintPlan (juce::Graphics&) const;
    juce::Image background;
    float backgroundScale = 0.0f;
    float unitRadius() const;
    juce::int64 hoveredKey = 0; // SceneSource::key() of the source under the mouse; 0 for none
    bool hoversOwnSource = false;
    juce::Point<float> grabOffset; // from the pointer to the source's centre, while it is dragged
    juce::int64 draggedKey = 0; // the other source a drag moves or turns
    // The other source whose dot (or, for `tip`, arrow's tip) is under p and can be edited
    // from here.
    std::optional<SceneSource> editableOtherAt (juce::Point<float> p, bool tip) const;
    bool editOther (juce::int64 key, const SourceEdit& edit) const;
    // A turn of another source made at once: begin, the direction, end.
    void turnOtherInOneGesture (juce::int64 key, float degrees) const;
    void turnLinkedListeners (SourceEdit::Step step, float degrees) const;
    // A position on the plan from a point of the map, within the 20 m ring.
    juce::Point<float> planPositionOf (juce::Point<float> p) const;
    juce::Point<float> toPixels (float x, float y) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceMap)
};
} // namespace tessaravine
