// The window and its source map, painted into images and driven with synthesized mouse events.
#include "editor/TessaravineAudioProcessorEditor.h"
#include "support/ParameterLog.h"
#include "support/ProcessorFixtures.h"

using namespace tessaravine;

using namespace testing_support;
using SourceMap = TessaravineAudioProcessorEditor::SourceMap;

namespace
{
// The order of the members matters: they are destroyed in reverse, so the editor goes before the
// processor it refers to, as JUCE requires.
struct EditorRig
{
    const std::unique_ptr<TessaravineAudioProcessor> plugin = makePlugin();
    TessaravineAudioProcessor& processor = *plugin;
    std::unique_ptr<TessaravineAudioProcessorEditor> editor { dynamic_cast<TessaravineAudioProcessorEditor*> (
        processor.createEditor()) };
    SourceMap& map() { return editor->getSourceMap(); }
};

// Paints the component and its children at their present size into a cleared image, with no window
// on the desktop. The image is a snapshot, so a test has to call this again after it changes
// anything.
juce::Image paintedImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// Each colour channel may differ by up to tolerance on its own, and alpha is ignored. The channels
// are unsigned bytes but are promoted to int before the subtraction, so a negative difference is
// handled by std::abs.
bool closeTo (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

// Gestures only: "+id" and "-id".
struct GestureLog : ParameterLog
{
    explicit GestureLog (TessaravineAudioProcessor& p) : ParameterLog (p, false) {}
};

// The point p is relative to c and serves both as the pointer's position and as the place of the
// press, with the same time for both. A drag built here therefore carries no trace of where its
// press really was; the map has to remember that from mouseDown.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, now, p, now, clicks, false);
}

// A press and a release at one point with the same modifiers and no drag between them, so whatever
// the map does on a click it must do from these two calls.
void click (SourceMap& map, juce::Point<float> p, juce::ModifierKeys mods = {})
{
    map.mouseDown (mouseAt (map, p, mods));
    map.mouseUp (mouseAt (map, p, mods));
}

const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);
} // namespace

TEST (Editor, LayoutAtTheFourReferenceSizes)
{
    struct Row
    {
        int w, h;
        juce::Rectangle<int> title, description, caption, button, map;
    };
    // The map is the largest square that fits between x = 24 and w - 24 and between y = 78 and h -
    // 24, centred there. At 420 x 520 the width limits it to 372, and the spare height puts it at
    // 78 + (418 - 372) / 2 = 101. At 640 x 430 the height limits it to 328, and it sits at (640 -
    // 328) / 2 = 156.
    const Row rows[] = {
        { 420, 520, { 14, 14, 252, 25 }, { 14, 39, 252, 17 }, { 274, 14, 132, 14 }, { 274, 28, 132, 28 }, { 24, 101, 372, 372 } },
        { 360, 430, { 14, 14, 192, 25 }, { 14, 39, 192, 17 }, { 214, 14, 132, 14 }, { 214, 28, 132, 28 }, { 24, 86, 312, 312 } },
        { 640, 720, { 14, 14, 472, 25 }, { 14, 39, 472, 17 }, { 494, 14, 132, 14 }, { 494, 28, 132, 28 }, { 24, 91, 592, 592 } },
        { 640, 430, { 14, 14, 472, 25 }, { 14, 39, 472, 17 }, { 494, 14, 132, 14 }, { 494, 28, 132, 28 }, { 156, 78, 328, 328 } },
    };

    EditorRig rig;
    auto& e = *rig.editor;
    // The size the editor opens with, read before the loop below resizes it.
    EXPECT_EQ (e.getWidth(), 420);
    EXPECT_EQ (e.getHeight(), 520);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.w << " x " << row.h);
        e.setSize (row.w, row.h);
        EXPECT_EQ (e.getTitleLabel().getBounds(), row.title);
        EXPECT_EQ (e.getDescriptionLabel().getBounds(), row.description);
        EXPECT_EQ (e.getPresetCaptionLabel().getBounds(), row.caption);
        EXPECT_EQ (e.getPresetButton().getBounds(), row.button);
        EXPECT_EQ (rig.map().getBounds(), row.map);
    }

    EXPECT_EQ (e.getTitleLabel().getText(), "Tessaravine");
    EXPECT_EQ (e.getDescriptionLabel().getText(), "Binaural source placement for close, physical stereo images.");
    EXPECT_EQ (e.getPresetCaptionLabel().getText(), "Preset");
    EXPECT_EQ (e.getPresetButton().getButtonText(), "Init");
    for (auto* child : e.getChildren()) // no knobs and no switches: the host has those
        EXPECT_EQ (dynamic_cast<juce::ToggleButton*> (child), nullptr);
    EXPECT_TRUE (e.isOpaque());
}

TEST (Editor, SizeLimitsHoldForHostAndCornerResizer)
{
    EditorRig rig;
    auto& e = *rig.editor;
    ASSERT_NE (e.getConstrainer(), nullptr);
    EXPECT_TRUE (e.isResizable());

    struct Case
    {
        int w, h, expectedW, expectedH;
    };
    // Width and height are limited separately, to 360 to 640 and 430 to 720: 361 x 900 keeps its
    // width and loses only height. A size inside both ranges, such as 500 x 600, comes back
    // unchanged.
    for (const auto& c : { Case { 100, 100, 360, 430 }, Case { 2000, 2000, 640, 720 }, Case { 500, 600, 500, 600 },
                           Case { 361, 900, 361, 720 } })
    {
        // Goes through the constrainer, which a plain setSize would bypass.
        e.setBoundsConstrained ({ 0, 0, c.w, c.h });
        EXPECT_EQ (e.getWidth(), c.expectedW);
        EXPECT_EQ (e.getHeight(), c.expectedH);
    }
}

TEST (Editor, PaintsPanelsRuleAndTheUpdateDotBesideTheTitle)
{
    EditorRig rig;
    auto& e = *rig.editor;

    auto image = paintedImage (e);
    // The accent rule at y = 61 is warmer than the header just above it.
    const auto rule = image.getPixelAt (200, 61), above = image.getPixelAt (200, 58);
    // Red minus blue stands for warmth. Comparing with the pixel three rows up avoids fixing the
    // rule's exact colour, and the margin of 5 keeps the panel's own gradient from passing for a
    // rule.
    EXPECT_GT (rule.getRed() - rule.getBlue(), above.getRed() - above.getBlue() + 5);
    EXPECT_TRUE (closeTo (image.getPixelAt (5, 5), juce::Colour (0xFF0B0D10).brighter (0.10f), 4));
    // Header panel near its top, body panel beside the map.
    EXPECT_TRUE (closeTo (image.getPixelAt (200, 12), juce::Colour (0xFF202632), 4));
    const auto body = image.getPixelAt (15, 300);
    // The body is a vertical gradient, and the expected colour lies 230 / 432, about 53 percent,
    // of the way from the brightened upper colour to the lower one.
    EXPECT_TRUE (closeTo (body, juce::Colour (0xFF15191F).brighter (0.06f).interpolatedWith (juce::Colour (0xFF101318), 230.0f / 432.0f), 4));

    const auto isDot = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 100 && c.getBlue() < 100; };
    EXPECT_FALSE (isDot (image.getPixelAt (146, 37)));

    e.setUpdateAvailable (true);
    image = paintedImage (e);
    EXPECT_TRUE (isDot (image.getPixelAt (146, 37)));

    // The dot follows the title wherever the layout puts it.
    e.getTitleLabel().setBounds (60, 20, 200, 25);
    image = paintedImage (e);
    // The title moved from (14, 14) to (60, 20) with its height unchanged, so the dot moves by
    // (46, 6), from (146, 37) to (192, 43). The old place is checked too, so that a dot left
    // behind would show.
    EXPECT_TRUE (isDot (image.getPixelAt (192, 43)));
    EXPECT_FALSE (isDot (image.getPixelAt (146, 37)));
}

TEST (SourceMapView, DrawsTheSourceAndListenerWhereTheGeometrySays)
{
    EditorRig rig;
    auto& map = rig.map();
    ASSERT_EQ (map.getWidth(), 372);
    // The field is the 372 pixel map less 10 on each side. Half of 352 gives the 176 pixels per
    // unit of sourceX and sourceY that the tests below use.
    EXPECT_EQ (map.getFieldBounds(), juce::Rectangle<float> (10, 10, 352, 352));
    EXPECT_EQ (map.centre(), juce::Point<float> (186, 186));

    const juce::Colour source (0xFFFFD98A), listener (0xFFB7C1B9);
    struct Case
    {
        float x, y, direction;
    };
    for (const auto& c : { Case { 0.0f, 0.12f, 180.0f }, Case { 0.0f, -0.5f, 0.0f }, Case { 0.6f, 0.3f, -90.0f } })
    {
        setReal (rig.processor, "sourceX", c.x);
        setReal (rig.processor, "sourceY", c.y);
        setReal (rig.processor, "sourceDirection", c.direction);
        const auto image = paintedImage (map);
        // Positive y is up on the plan but down in the image, hence the minus sign. For (0.6, 0.3)
        // the source lands at 186 + 105.6 = 291.6 and 186 - 52.8 = 133.2.
        const juce::Point<float> s (186.0f + c.x * 176.0f, 186.0f - c.y * 176.0f);
        EXPECT_TRUE (closeTo (image.getPixelAt ((int) s.x, (int) s.y), source)) << c.x << ", " << c.y;
        // The handle, 30 pixels along the source's direction.
        const float radians = c.direction * juce::MathConstants<float>::pi / 180.0f;
        // Directions run clockwise from straight up: 0 degrees gives (0, -1), 180 gives (0, 1),
        // and -90 gives (-1, 0), which is to the left.
        const auto tip = s + juce::Point<float> (std::sin (radians), -std::cos (radians)) * 30.0f;
        EXPECT_TRUE (closeTo (image.getPixelAt (juce::roundToInt (tip.x), juce::roundToInt (tip.y)), source, 12));
        EXPECT_LT (map.sourceHandle().getDistanceFrom (tip), 1e-3f);
        if (c.y < 0.0f)
            EXPECT_TRUE (closeTo (image.getPixelAt (186, 186), listener)); // no longer covered by the source
    }
}

TEST (SourceMapView, PressDragAndRelease)
{
    EditorRig rig;
    auto& map = rig.map();
    auto& p = rig.processor;
    GestureLog log (p);

    // A press on the source's disc, away from its handle, puts the source under the pointer.
    setReal (p, "sourceX", 0.5f);
    setReal (p, "sourceY", 0.5f);
    log.events.clear();
    const auto s = map.sourceCentre();
    click (map, s + juce::Point<float> (5.0f, 2.0f));
    // 5 pixels right is 5 / 176 = 0.028, giving about 0.528. 2 pixels down lowers y by 0.011, to
    // about 0.489.
    EXPECT_NEAR (realValue (p, "sourceX"), 0.5f + 5.0f / 176.0f, 0.001f);
    EXPECT_NEAR (realValue (p, "sourceY"), 0.5f - 2.0f / 176.0f, 0.001f);
    // Both gestures open before either closes, so x and y change together as one move for the
    // host.
    EXPECT_EQ (log.events, juce::StringArray ({ "+sourceX", "+sourceY", "-sourceX", "-sourceY" }));

    // Dragging towards a corner, far outside the ring, keeps the source on the ring.
    log.events.clear();
    map.mouseDown (mouseAt (map, { 186.0f, 186.0f }));
    // The pointer is 2000 pixels right of and 2000 above the centre, a bearing of 45 degrees.
    // Limiting the distance to 1 while keeping the bearing gives 0.707 on both axes; limiting each
    // axis alone would give (1, 1).
    map.mouseDrag (mouseAt (map, { 2186.0f, -1814.0f }));
    map.mouseUp (mouseAt (map, { 2186.0f, -1814.0f })); // released outside the map
    EXPECT_NEAR (realValue (p, "sourceX"), 0.707f, 0.002f);
    EXPECT_NEAR (realValue (p, "sourceY"), 0.707f, 0.002f);
    EXPECT_EQ (log.events, juce::StringArray ({ "+sourceX", "+sourceY", "-sourceX", "-sourceY" }));
    EXPECT_EQ (map.dragMode, SourceMap::DragMode::none);
}

TEST (SourceMapView, HandlesAltAndShift)
{
    EditorRig rig;
    auto& map = rig.map();
    auto& p = rig.processor;
    GestureLog log (p);

    // Within reach of both handles the listener wins: a source just right of the listener,
    // facing front, has its handle 9 px from the listener's.
    setReal (p, "sourceX", 0.05f);
    setReal (p, "sourceY", 0.0f);
    setReal (p, "sourceDirection", 0.0f);
    log.events.clear();
    const auto listenerTip = map.listenerHandle();
    // These assertions guard the premise: each handle reaches 16 pixels, so the midpoint is within
    // both only while the tips are at most 32 apart. If the geometry changed, the press below
    // would no longer be a contest.
    ASSERT_LE (listenerTip.getDistanceFrom (map.sourceHandle()), 32.0f);
    const auto between = (listenerTip + map.sourceHandle()) / 2.0f;
    ASSERT_LE (between.getDistanceFrom (listenerTip), 16.0f);
    ASSERT_LE (between.getDistanceFrom (map.sourceHandle()), 16.0f);
    map.mouseDown (mouseAt (map, between));
    // Has to be read before the release, which sets the mode back to none.
    EXPECT_EQ (map.dragMode, SourceMap::DragMode::turnListener);
    map.mouseUp (mouseAt (map, between));
    EXPECT_EQ (log.events, juce::StringArray ({ "+listenerDirection", "-listenerDirection" }));

    // Alt turns the source towards the pointer without moving it.
    log.events.clear();
    setReal (p, "sourceX", 0.5f);
    setReal (p, "sourceY", 0.0f);
    const auto before = map.sourceCentre();
    click (map, before + juce::Point<float> (0.0f, -100.0f), alt);
    EXPECT_EQ (map.sourceCentre(), before);
    EXPECT_NEAR (realValue (p, "sourceDirection"), 0.0f, 0.01f);
    EXPECT_EQ (log.events, juce::StringArray ({ "+sourceDirection", "-sourceDirection" }));

    // Shift snaps the bearing to 45 degrees, halves away from zero.
    struct Snap
    {
        float bearing, expected;
    };
    // The bearing is divided by 45 and rounded: 22.4 gives 0.498 and falls to 0, 22.5 gives
    // exactly 0.5 and goes up to 45, -22.5 goes to -45, and 170 gives 3.78, which rounds to 4, or
    // 180.
    for (const auto& c : { Snap { 22.4f, 0.0f }, Snap { 22.5f, 45.0f }, Snap { -22.5f, -45.0f }, Snap { 170.0f, 180.0f } })
    {
        const float radians = c.bearing * juce::MathConstants<float>::pi / 180.0f;
        const auto target = before + juce::Point<float> (std::sin (radians), -std::cos (radians)) * 100.0f;
        // Alt on the press chooses turning, and the drag stays in that mode although alt is no
        // longer held. Shift then snaps the angle, and the release, with no modifier at all, must
        // not undo the snap.
        map.mouseDown (mouseAt (map, target, alt));
        map.mouseDrag (mouseAt (map, target, shift));
        map.mouseUp (mouseAt (map, target));
        EXPECT_NEAR (realValue (p, "sourceDirection"), c.expected, 0.01f) << c.bearing;
    }
}

TEST (SourceMapView, WheelTurnsTheSourceOrTheListener)
{
    EditorRig rig;
    auto& map = rig.map();
    auto& p = rig.processor;
    GestureLog log (p);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    setReal (p, "sourceDirection", 170.0f);
    map.mouseWheelMove (mouseAt (map, { 300.0f, 300.0f }), wheel);
    // Half a unit of wheel turns by 45 degrees. 170 + 45 = 215 is past the half turn and wraps to
    // 215 - 360 = -145.
    EXPECT_NEAR (realValue (p, "sourceDirection"), -145.0f, 0.01f);
    EXPECT_EQ (log.events, juce::StringArray ({ "+sourceDirection", "-sourceDirection" }));

    log.events.clear();
    map.mouseWheelMove (mouseAt (map, { 186.0f + 30.0f, 186.0f }), wheel); // inside the listener's 42 px
    EXPECT_NEAR (realValue (p, "listenerDirection"), 45.0f, 0.01f);

    // At the same rate this is under a thousandth of a degree. So small a movement must not even
    // open a gesture, or the host would see an edit with nothing in it.
    wheel.deltaY = 0.00001f;
    wheel.deltaX = 0.0f;
    log.events.clear();
    map.mouseWheelMove (mouseAt (map, { 300.0f, 300.0f }), wheel);
    EXPECT_TRUE (log.events.isEmpty());
}

TEST (SourceMapView, DoubleClicksTurnOneTowardsTheOther)
{
    EditorRig rig;
    auto& map = rig.map();
    auto& p = rig.processor;

    // Follows the order in which JUCE delivers a double click: both presses and releases come
    // first, then mouseDoubleClick. The single clicks have thus already had their own effect, such
    // as moving the source, when the double click is handled.
    const auto doubleClick = [&] (juce::Point<float> at) {
        click (map, at);
        click (map, at);
        map.mouseDoubleClick (mouseAt (map, at, {}, 2));
    };

    // On the tip of the listener's arrow: the listener ends facing the source.
    for (const auto& [x, y, expected] : { std::tuple { 0.5f, 0.5f, 45.0f }, std::tuple { 0.0f, -0.5f, 180.0f } })
    {
        setReal (p, "sourceX", x);
        setReal (p, "sourceY", y);
        setReal (p, "listenerDirection", 0.0f);
        doubleClick (map.listenerHandle());
        // Facing straight back may be stored as 180 or as -180, so the sign is dropped.
        EXPECT_NEAR (std::abs (realValue (p, "listenerDirection")), expected, 0.01f);
        EXPECT_NEAR (realValue (p, "sourceX"), x, 1e-6f);
    }

    // 20 px below the centre, the source far away: it lands there and the listener turns to it.
    setReal (p, "sourceX", 0.9f);
    setReal (p, "sourceY", 0.0f);
    setReal (p, "listenerDirection", 0.0f);
    doubleClick ({ 186.0f, 206.0f });
    EXPECT_NEAR (realValue (p, "sourceX"), 0.0f, 0.001f);
    // 20 pixels below the centre is -20 / 176 = -0.114. The clicks put the source there, and the
    // double click then turns the listener straight back towards it.
    EXPECT_NEAR (realValue (p, "sourceY"), -0.114f, 0.001f);
    EXPECT_NEAR (std::abs (realValue (p, "listenerDirection")), 180.0f, 0.01f);

    // On the tip of the source's arrow, the source at (0.5, 0): it ends facing the listener.
    setReal (p, "sourceX", 0.5f);
    setReal (p, "sourceY", 0.0f);
    setReal (p, "sourceDirection", 0.0f);
    doubleClick (map.sourceHandle());
    // The listener at the centre lies directly to the left of the source, which is a bearing of
    // -90 degrees.
    EXPECT_NEAR (realValue (p, "sourceDirection"), -90.0f, 0.01f);
}

TEST (SourceMapView, GlowKeepsTheLastRenderedDistance)
{
    EditorRig rig;
    EXPECT_FLOAT_EQ (rig.processor.getPlacementSnapshot().distanceMetres, 0.68f);
    setReal (rig.processor, "sourceX", 0.9f);
    // Only the painting matters here, so the image is dropped. No audio is processed after sourceX
    // changes, and painting must not update the snapshot in its place.
    paintedImage (rig.map());
    EXPECT_FLOAT_EQ (rig.processor.getPlacementSnapshot().distanceMetres, 0.68f);
}
