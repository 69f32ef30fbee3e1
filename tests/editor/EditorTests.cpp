// The window and its source map, painted into images and driven with synthesized mouse events.
#include "editor/TessaravineAudioProcessorEditor.h"
#include "support/MessagePump.h"
#include "support/ParameterLog.h"
#include "support/WindowFixtures.h"

using namespace tessaravine;

using namespace testing_support;
using SourceMap = TessaravineAudioProcessorEditor::SourceMap;

namespace
{
// Member order matters: the editor is made from the processor, so it is declared last and
// destroyed first, while the plugin it refers to is still alive.
struct EditorRig
{
    const std::unique_ptr<TessaravineAudioProcessor> plugin = makePluginWithWindows();
    TessaravineAudioProcessor& processor = *plugin;
    // createEditor gives the caller ownership, so the unique_ptr deletes the window. The cast
    // reaches the editor's own accessors, which the AudioProcessorEditor base class lacks.
    std::unique_ptr<TessaravineAudioProcessorEditor> editor { dynamic_cast<TessaravineAudioProcessorEditor*> (
        processor.createEditor()) };
    SourceMap& map() { return editor->getSourceMap(); }
    // The source at (x, y) on the plan, as the host sets it.
    void placeSource (float x, float y)
    {
        setReal (processor, "sourceX", x);
        setReal (processor, "sourceY", y);
    }
};

// Paints the component with its children into a transparent image of its own size. Pixel (x, y) of
// the result is therefore point (x, y) of the component, and the tests can use layout coordinates
// directly.
juce::Image paintedImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// Compares red, green and blue separately and leaves alpha out. The limit is inclusive: with the
// default tolerance 100 matches 103 but not 104. The channels widen to int before the subtraction,
// so a negative difference is handled by abs.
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

// Each event names its own position as the press position and says the mouse was not dragged, so a
// handler must remember for itself where a drag began. Positions are relative to c, and mods carry
// no button flag unless the caller adds one.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, now, p, now, clicks, false);
}

// Calls the handlers directly, without hit testing or the message queue, so parameters and the
// gesture log can be read as soon as it returns.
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
    // The map's side is the smaller of width - 48 and height - 70 - its top. At 420 x 520 both
    // give 372; at 640 x 430 the height decides, 430 - 70 - 78 = 282, and centring puts it at (640
    // - 282) / 2 = 179. In the header, the title's width is the window's less 168: 14 at each
    // edge, 132 for the button and a gap of 8.
    const Row rows[] = {
        { 420, 520, { 14, 14, 252, 25 }, { 14, 39, 252, 17 }, { 274, 14, 132, 14 }, { 274, 28, 132, 28 }, { 24, 78, 372, 372 } },
        // The narrowest: the description on two lines, the header one line taller.
        { 360, 430, { 14, 14, 192, 25 }, { 14, 39, 192, 30 }, { 214, 14, 132, 14 }, { 214, 28, 132, 28 }, { 45, 91, 269, 269 } },
        { 640, 720, { 14, 14, 472, 25 }, { 14, 39, 472, 17 }, { 494, 14, 132, 14 }, { 494, 28, 132, 28 }, { 34, 78, 572, 572 } },
        { 640, 430, { 14, 14, 472, 25 }, { 14, 39, 472, 17 }, { 494, 14, 132, 14 }, { 494, 28, 132, 28 }, { 179, 78, 282, 282 } },
    };

    EditorRig rig;
    auto& e = *rig.editor;
    // Read before any setSize, so this is the size the window opens with.
    EXPECT_EQ (e.getWidth(), 420);
    EXPECT_EQ (e.getHeight(), 520);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.w << " x " << row.h);
        // setSize does not go through the constrainer and lays the children out before it returns.
        // The rows keep to sizes the constrainer would allow as well.
        e.setSize (row.w, row.h);
        EXPECT_EQ (e.getTitleLabel().getBounds(), row.title);
        EXPECT_EQ (e.getDescriptionLabel().getBounds(), row.description);
        EXPECT_EQ (e.getPresetCaptionLabel().getBounds(), row.caption);
        EXPECT_EQ (e.getPresetButton().getBounds(), row.button);
        EXPECT_EQ (rig.map().getBounds(), row.map);
        // The row under the map, as wide as the body.
        const auto controls = e.getControlRow().getBounds();
        // The row's sides are exact, 24 in from each edge, but its height is left open: it has to
        // lie between the map's bottom and the bottom margin.
        EXPECT_EQ (controls.getX(), 24);
        EXPECT_EQ (controls.getRight(), row.w - 24);
        EXPECT_GE (controls.getY(), row.map.getBottom());
        EXPECT_LE (controls.getBottom(), row.h - 24);
    }

    EXPECT_EQ (e.getTitleLabel().getText(), "Tessaravine");
    EXPECT_EQ (e.getDescriptionLabel().getText(), "Binaural source placement for close, physical stereo images.");
    EXPECT_EQ (e.getPresetCaptionLabel().getText(), "Preset");
    EXPECT_EQ (e.getPresetButton().getButtonText(), "Init");
    EXPECT_EQ (e.getControlRow().getBlur().getTitle(), "Surface Blur");
    EXPECT_EQ (e.getControlRow().getBypass().getButtonText(), "Bypass");
    // An opaque component promises to fill its whole area, since JUCE then skips painting what
    // lies behind it.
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
    // Width and height are limited independently, with no fixed proportion: 361 x 900 keeps its
    // width and has only its height cut to 720. The limits are 360 to 640 wide and 430 to 720
    // high.
    for (const auto& c : { Case { 100, 100, 360, 430 }, Case { 2000, 2000, 640, 720 }, Case { 500, 600, 500, 600 },
                           Case { 361, 900, 361, 720 } })
    {
        // Unlike setSize, this passes the bounds through the constrainer that the ASSERT above
        // found.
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
    // Warmth is measured as red minus blue, and comparing it with a pixel three rows higher makes
    // the check independent of the exact accent colour.
    EXPECT_GT (rule.getRed() - rule.getBlue(), above.getRed() - above.getBlue() + 5);
    EXPECT_TRUE (closeTo (image.getPixelAt (5, 5), juce::Colour (0xFF0B0D10).brighter (0.10f), 4));
    // Header panel near its top, body panel beside the map.
    EXPECT_TRUE (closeTo (image.getPixelAt (200, 12), juce::Colour (0xFF202632), 4));
    const auto body = image.getPixelAt (15, 300);
    // The panel is a vertical gradient. At y = 300 the expected colour is 230/432, about 53 %, of
    // the way from the lighter tone to the darker, as on a ramp 432 pixels long that starts at y =
    // 70.
    EXPECT_TRUE (closeTo (body, juce::Colour (0xFF15191F).brighter (0.06f).interpolatedWith (juce::Colour (0xFF101318), 230.0f / 432.0f), 4));

    // The update dot: only when a newer version is out, just after the title's last letter and
    // clear of it, and not under the Head button, at every size.
    const auto isDot = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 100 && c.getBlue() < 100; };
    const auto dotPixels = [&] (const juce::Image& im, juce::Rectangle<int> area) {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += isDot (im.getPixelAt (x, y)) ? 1 : 0;
        return n;
    };
    // The expanded area reaches past the window's top and left edges. getPixelAt returns
    // transparent black out there, which isDot does not count.
    EXPECT_EQ (dotPixels (image, e.getTitleLabel().getBounds().expanded (20)), 0);
    e.setUpdateAvailable (true);
    for (const auto& [w, h] : { std::pair { 420, 520 }, std::pair { 360, 430 }, std::pair { 640, 720 } })
    {
        SCOPED_TRACE (testing::Message() << w << " x " << h);
        e.setSize (w, h);
        image = paintedImage (e);
        const auto& title = e.getTitleLabel();
        // Where the drawn text ends, not the label: the label is much wider than its text, so its
        // right edge would say nothing about the dot's place.
        const auto textEnd = title.getX() + title.getBorderSize().getLeft()
                           + juce::roundToInt (title.getFont().getStringWidthFloat (title.getText()));
        const auto titleRow = title.getBounds();
        // Looks for the dot in the 16 pixels after the text. Asking for more than 10 red pixels,
        // not an exact number, allows for its antialiased edge; the next check wants none at all
        // under the letters.
        EXPECT_GT (dotPixels (image, titleRow.withLeft (textEnd + 1).withWidth (16)), 10);
        EXPECT_EQ (dotPixels (image, titleRow.withRight (textEnd)), 0);
        // The head tracking button may be absent, in which case there is nothing to overlap.
        if (auto* head = e.getHeadTrackingButton())
            EXPECT_FALSE (head->getBounds().intersects (titleRow.withLeft (textEnd).withWidth (12)));
    }
}

TEST (Editor, NoTextIsCutAtAnySizeTheWindowAllows)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& row = e.getControlRow();
    // Whether a label shows its whole text: on one line within what the label may squeeze it to,
    // or wrapped onto no more lines than its height holds.
    const auto showsAll = [] (juce::Label& label) {
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
        const auto font = label.getFont();
        const auto width = font.getStringWidthFloat (label.getText());
        // A label may squeeze its text horizontally down to its minimum scale. For example, 200
        // pixels of text at a minimum of 0.7 need 140.
        if (width * label.getMinimumHorizontalScale() <= area.getWidth())
            return true;
        // The cast rounds down, so a line that fits only in part is not counted: a 30 pixel area
        // with a 13 pixel font holds 2.
        const auto lines = static_cast<int> (area.getHeight() / font.getHeight());
        juce::GlyphArrangement glyphs;
        glyphs.addJustifiedText (font, label.getText(), 0.0f, 0.0f, area.getWidth(), juce::Justification::left);
        // One line was already ruled out above, so wrapping needs room for two at least. The
        // wrapped text's real height is measured over all its glyphs, with one pixel of slack for
        // rounding.
        return lines >= 2 && glyphs.getBoundingBox (0, -1, true).getHeight() <= lines * font.getHeight() + 1.0f;
    };
    for (const auto& [w, h] : { std::pair { 360, 430 }, std::pair { 420, 520 }, std::pair { 640, 720 }, std::pair { 640, 430 } })
    {
        SCOPED_TRACE (testing::Message() << w << " x " << h);
        e.setSize (w, h);
        for (auto* label : { &e.getTitleLabel(), &e.getDescriptionLabel(), &e.getPresetCaptionLabel() })
            EXPECT_TRUE (showsAll (*label)) << label->getText();
        for (auto* child : row.getChildren())
            if (auto* caption = dynamic_cast<juce::Label*> (child); caption != nullptr && caption->getParentComponent() == &row)
                EXPECT_TRUE (showsAll (*caption)) << caption->getText();
        // Each bar's longest value, with its unit, fits in the bar, in the font the bar shows it in.
        for (auto* bar : { &row.getBlur(), &row.getOutput(), &row.getMix() })
            for (const auto value : { bar->getMinimum(), bar->getMaximum() })
            {
                const auto text = bar->getTextFromValue (value);
                // Used if the bar has no label among its children; otherwise the value box's own
                // font replaces it, since measuring in another font would prove nothing.
                juce::Font font (15.0f);
                for (auto* child : bar->getChildren())
                    if (auto* box = dynamic_cast<juce::Label*> (child))
                        font = box->getFont();
                EXPECT_LE (font.getStringWidthFloat (text), static_cast<float> (bar->getWidth() - 4)) << text;
            }
        const auto& bypass = row.getBypass();
        EXPECT_LE (juce::Font (15.0f).getStringWidthFloat (bypass.getButtonText()), static_cast<float> (bypass.getWidth() - 8));
    }
}

TEST (SourceMapView, DrawsTheSourceAndListenerWhereTheGeometrySays)
{
    EditorRig rig;
    auto& map = rig.map();
    // The numbers below hold for this size alone: a 10 pixel inset leaves a field of 352, so the
    // centre is at 186 and one plan unit is 176 pixels. At another size the test stops here.
    ASSERT_EQ (map.getWidth(), 372);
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
        // Plan y grows towards the front while pixel y grows downwards, hence the minus. (0.6,
        // 0.3) lands at 186 + 105.6 = 291.6 and 186 - 52.8 = 133.2.
        const juce::Point<float> s (186.0f + c.x * 176.0f, 186.0f - c.y * 176.0f);
        EXPECT_TRUE (closeTo (image.getPixelAt ((int) s.x, (int) s.y), source)) << c.x << ", " << c.y;
        // The handle, 30 pixels along the source's direction.
        const float radians = c.direction * juce::MathConstants<float>::pi / 180.0f;
        // Direction 0 points up the screen and angles grow clockwise, so the offset is (sin,
        // -cos). At -90 the tip is 30 pixels to the left of the source, at (261.6, 133.2).
        const auto tip = s + juce::Point<float> (std::sin (radians), -std::cos (radians)) * 30.0f;
        EXPECT_TRUE (closeTo (image.getPixelAt (juce::roundToInt (tip.x), juce::roundToInt (tip.y)), source, 12));
        EXPECT_LT (map.sourceHandle().getDistanceFrom (tip), 1e-3f);
        // At y = 0.12 the source is at pixel row 164.88 and its arrow runs down to 194.88, across
        // the listener's centre. The listener's colour is therefore checked where the source is
        // behind it.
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

    // A press on the source's dot takes it where it is: it follows the pointer from there.
    rig.placeSource (0.5f, 0.5f);
    log.events.clear();
    const auto s = map.sourceCentre();
    // Pressed 5 and 2 pixels off the dot's centre on purpose: if the source jumped to the pointer,
    // the next check would see X change.
    map.mouseDown (mouseAt (map, s + juce::Point<float> (5.0f, 2.0f)));
    EXPECT_NEAR (realValue (p, "sourceX"), 0.5f, 1e-6f);
    // 17.6 pixels are 0.1 of the plan's 176 pixel radius, so X goes from 0.5 to 0.6. The offset of
    // the grab stays in the pointer's position and must not be added to the source's.
    map.mouseDrag (mouseAt (map, s + juce::Point<float> (5.0f + 17.6f, 2.0f)));
    map.mouseUp (mouseAt (map, s + juce::Point<float> (5.0f + 17.6f, 2.0f)));
    EXPECT_NEAR (realValue (p, "sourceX"), 0.6f, 0.001f);
    EXPECT_NEAR (realValue (p, "sourceY"), 0.5f, 0.001f);
    // Both coordinates are opened on the press and closed on the release, X first, even though
    // this drag changes X alone.
    EXPECT_EQ (log.events, juce::StringArray ({ "+sourceX", "+sourceY", "-sourceX", "-sourceY" }));

    // A press on the plan away from everything puts the source there; dragging towards a corner,
    // far outside the ring, keeps it on the ring.
    log.events.clear();
    // 88 / 176 = 0.5 to the right and 44 / 176 = 0.25 downwards, which on the plan is y = -0.25.
    click (map, { 186.0f + 88.0f, 186.0f + 44.0f });
    EXPECT_NEAR (realValue (p, "sourceX"), 0.5f, 0.001f);
    EXPECT_NEAR (realValue (p, "sourceY"), -0.25f, 0.001f);
    log.events.clear();
    map.mouseDown (mouseAt (map, { 300.0f, 100.0f }));
    // 2000 pixels right and up of the centre, about (11.4, 11.4) in plan units. Scaled back to
    // length 1 along the same bearing this becomes (0.707, 0.707); limiting each axis separately
    // would give (1, 1).
    map.mouseDrag (mouseAt (map, { 2186.0f, -1814.0f }));
    map.mouseUp (mouseAt (map, { 2186.0f, -1814.0f })); // released outside the map
    EXPECT_NEAR (realValue (p, "sourceX"), 0.707f, 0.002f);
    EXPECT_NEAR (realValue (p, "sourceY"), 0.707f, 0.002f);
    EXPECT_EQ (log.events, juce::StringArray ({ "+sourceX", "+sourceY", "-sourceX", "-sourceY" }));
    EXPECT_EQ (map.getDragMode(), SourceMap::DragMode::none);
}

TEST (SourceMapView, AtTheDefaultPlacementEachHandleDoesItsJob)
{
    // The source starts 41 cm in front: its dot lies over the listener's arrow and its own arrow
    // over the listener. A press goes to what is drawn on top, and each handle can still be taken.
    EditorRig rig;
    auto& map = rig.map();
    auto& p = rig.processor;
    const auto source = map.sourceCentre(), sourceTip = map.sourceHandle(), listenerTip = map.listenerHandle();
    // The cases below depend on this overlap. If the default placement changed so that the handles
    // lay apart, the test stops here and does not pass without having tried the contested points.
    ASSERT_LT (source.getDistanceFrom (listenerTip), 12.0f);
    struct Case
    {
        const char* what;
        juce::Point<float> at;
        SourceMap::DragMode mode;
        juce::StringArray gestures;
    };
    const Case cases[] = {
        { "the source's dot", source, SourceMap::DragMode::moveSource, { "+sourceX", "+sourceY", "-sourceX", "-sourceY" } },
        { "the source's dot where it covers the listener's arrow", source + juce::Point<float> (0.0f, -6.0f),
          SourceMap::DragMode::moveSource, { "+sourceX", "+sourceY", "-sourceX", "-sourceY" } },
        { "the source's arrow tip, over the listener", sourceTip, SourceMap::DragMode::turnSource, { "+sourceDirection", "-sourceDirection" } },
        { "the listener's arrow tip beyond the source's dot", listenerTip + juce::Point<float> (0.0f, -3.0f),
          SourceMap::DragMode::turnListener, { "+listenerDirection", "-listenerDirection" } },
        { "the listener beside the source's arrow", map.centre() + juce::Point<float> (-11.0f, 2.0f),
          SourceMap::DragMode::turnListener, { "+listenerDirection", "-listenerDirection" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new window for each case, because the previous drag has moved something. The points
        // measured on the outer rig are still right here, as both windows start with the same size
        // and placement.
        EditorRig fresh;
        auto& m = fresh.map();
        GestureLog log (fresh.processor);
        // A drag of 50 pixels, long enough to change whichever thing was taken, so the checks on
        // the others mean something.
        const auto to = c.at + juce::Point<float> (40.0f, -30.0f);
        m.mouseDown (mouseAt (m, c.at));
        EXPECT_EQ (m.getDragMode(), c.mode);
        m.mouseDrag (mouseAt (m, to));
        EXPECT_TRUE (m.showsReadout());
        m.mouseUp (mouseAt (m, to));
        EXPECT_EQ (log.events, c.gestures);
        // What was not taken stays where it was.
        if (c.mode != SourceMap::DragMode::moveSource)
            EXPECT_EQ (m.sourceCentre(), source);
        // Compared exactly: a parameter nobody touched still has its starting value, without
        // rounding.
        if (c.mode != SourceMap::DragMode::turnListener)
            EXPECT_EQ (realValue (fresh.processor, "listenerDirection"), 0.0f);
    }
    juce::ignoreUnused (p);
}

TEST (SourceMapView, TheReadoutSaysWhereTheSourceIs)
{
    EditorRig rig;
    auto& map = rig.map();
    auto& p = rig.processor;
    struct Case
    {
        float x, y, sourceDirection, listenerDirection;
        const char* text;
    };
    // Distance does not grow evenly with the radius: the ring is 20 m, yet half way out is 5.5 m.
    // The side is counted from the listener's direction, and the last part compares the source's
    // direction with the bearing back to the listener. At (0.5, 0) that bearing is -90, so a
    // source at 0 is turned 90 degrees from it.
    const Case cases[] = {
        { 0.0f, 0.12f, 180.0f, 0.0f, "41 cm \u00b7 ahead \u00b7 facing the listener" },
        { 0.5f, 0.0f, 0.0f, 0.0f, "5.5 m \u00b7 90\u00b0 right \u00b7 turned 90\u00b0 from the listener" },
        { -0.5f, 0.0f, -90.0f, 0.0f, "5.5 m \u00b7 90\u00b0 left \u00b7 facing away" },
        { 0.0f, -1.0f, 0.0f, 0.0f, "20.0 m \u00b7 behind \u00b7 facing the listener" },
        // The listener turned to the right: a source in front is now to its left.
        { 0.0f, 0.5f, 180.0f, 45.0f, "5.5 m \u00b7 45\u00b0 left \u00b7 facing the listener" },
    };
    for (const auto& c : cases)
    {
        rig.placeSource (c.x, c.y);
        setReal (p, "sourceDirection", c.sourceDirection);
        setReal (p, "listenerDirection", c.listenerDirection);
        // The dots and degree signs are not ASCII, and a juce::String made straight from a char
        // pointer expects ASCII, so the text is decoded as UTF-8.
        EXPECT_EQ (map.readout(), juce::String::fromUTF8 (c.text));
    }

    // Drawn while the source is dragged, gone after: the pixels above the source differ.
    rig.placeSource (0.0f, -0.5f);
    const auto still = paintedImage (map);
    const auto s = map.sourceCentre();
    // Pressed exactly on the dot's centre and not dragged, so the source is in the same place in
    // both images.
    map.mouseDown (mouseAt (map, s));
    EXPECT_TRUE (map.showsReadout());
    const auto dragging = paintedImage (map);
    map.mouseUp (mouseAt (map, s));
    EXPECT_FALSE (map.showsReadout());
    int changed = 0;
    // A strip 120 pixels wide and 20 high, from 44 to 24 pixels above the source. Of its 2400
    // pixels more than 200 have to differ, which leaves the readout's exact shape and font free.
    for (int y = juce::roundToInt (s.y) - 44; y < juce::roundToInt (s.y) - 24; ++y)
        for (int x = juce::roundToInt (s.x) - 60; x < juce::roundToInt (s.x) + 60; ++x)
            changed += still.getPixelAt (x, y) != dragging.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 200);
}

TEST (SourceMapView, HandlesAltAndShift)
{
    EditorRig rig;
    auto& map = rig.map();
    auto& p = rig.processor;
    GestureLog log (p);

    // Alt turns the source towards the pointer without moving it.
    rig.placeSource (0.5f, 0.0f);
    log.events.clear();
    const auto before = map.sourceCentre();
    // 100 pixels straight up from the source is bearing 0. Without Alt a press out here would move
    // the source to the pointer.
    click (map, before + juce::Point<float> (0.0f, -100.0f), alt);
    EXPECT_EQ (map.sourceCentre(), before);
    EXPECT_NEAR (realValue (p, "sourceDirection"), 0.0f, 0.01f);
    EXPECT_EQ (log.events, juce::StringArray ({ "+sourceDirection", "-sourceDirection" }));

    // Shift snaps the bearing to 45 degrees, halves away from zero.
    struct Snap
    {
        float bearing, expected;
    };
    // The steps change half way, at 22.5. The case at -22.5 tells rounding away from zero from
    // rounding up, which would give 0, and 170 / 45 = 3.8 rounds to 4, so 180.
    for (const auto& c : { Snap { 22.4f, 0.0f }, Snap { 22.5f, 45.0f }, Snap { -22.5f, -45.0f }, Snap { 170.0f, 180.0f } })
    {
        const float radians = c.bearing * juce::MathConstants<float>::pi / 180.0f;
        const auto target = before + juce::Point<float> (std::sin (radians), -std::cos (radians)) * 100.0f;
        // Alt is held for the press alone and the drag carries Shift without it: what is being
        // turned is settled on the press, while snapping follows the keys held during the drag.
        // The release with no keys must leave the snapped value as it is.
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
    // 161 pixels from the centre, well outside the listener, so the source turns. A delta of 0.5
    // is 45 degrees, and 170 + 45 = 215 wraps to -145.
    map.mouseWheelMove (mouseAt (map, { 300.0f, 300.0f }), wheel);
    EXPECT_NEAR (realValue (p, "sourceDirection"), -145.0f, 0.01f);
    // The log was not cleared after setReal above, so this also shows that setting a parameter
    // that way leaves no gesture in it.
    EXPECT_EQ (log.events, juce::StringArray ({ "+sourceDirection", "-sourceDirection" }));

    log.events.clear();
    map.mouseWheelMove (mouseAt (map, { 186.0f + 30.0f, 186.0f }), wheel); // inside the listener's 42 px
    EXPECT_NEAR (realValue (p, "listenerDirection"), 45.0f, 0.01f);

    // At 45 degrees for 0.5 this would be under a thousandth of a degree. Such a movement must not
    // open a gesture at all, or the host would record an edit that changes nothing.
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

    // JUCE calls mouseDoubleClick after the second release, so both clicks have already had their
    // own effect by then. On the plan the first click has placed the source; on a handle the
    // clicks must leave the position alone.
    const auto doubleClick = [&] (juce::Point<float> at) {
        click (map, at);
        click (map, at);
        map.mouseDoubleClick (mouseAt (map, at, {}, 2));
    };

    // On the listener (its arrow's tip or its body): it turns to face the source, which stays.
    struct Case
    {
        float x, y, expected;
        juce::Point<float> offsetFromCentre; // where on the listener; none: its arrow's tip
    };
    // The expected angle is the source's bearing from the listener: (0.3, 0.1) gives atan (0.3 /
    // 0.1) = 71.57. In the last case the point pressed, (194, 198), is less than 9 pixels from the
    // source's arrow tip and still belongs to the listener.
    for (const auto& c : { Case { 0.5f, 0.5f, 45.0f, {} }, Case { 0.0f, -0.5f, 180.0f, {} },
                           Case { 0.3f, 0.1f, 71.57f, { -10.0f, 4.0f } }, Case { 0.0f, 0.12f, 0.0f, { 8.0f, 12.0f } } })
    {
        rig.placeSource (c.x, c.y);
        setReal (p, "sourceDirection", 180.0f);
        // A source straight ahead expects 0, so the listener starts at 30 there; starting from 0
        // the check would pass even if nothing turned.
        setReal (p, "listenerDirection", c.x == 0.0f && c.y > 0.0f ? 30.0f : 0.0f);
        // Asked for after the parameters are set, because the arrow's tip moves with the
        // listener's direction.
        doubleClick (c.offsetFromCentre.isOrigin() ? map.listenerHandle() : map.centre() + c.offsetFromCentre);
        // 180 and -180 are the same direction, so the sign is dropped.
        EXPECT_NEAR (std::abs (realValue (p, "listenerDirection")), c.expected, 0.01f);
        EXPECT_NEAR (realValue (p, "sourceX"), c.x, 1e-6f);
        EXPECT_NEAR (realValue (p, "sourceY"), c.y, 1e-6f);
    }

    // On the source's arrow tip, the source at (0.5, 0): it ends facing the listener.
    rig.placeSource (0.5f, 0.0f);
    setReal (p, "sourceDirection", 0.0f);
    doubleClick (map.sourceHandle());
    EXPECT_NEAR (realValue (p, "sourceDirection"), -90.0f, 0.01f);
    EXPECT_NEAR (realValue (p, "sourceX"), 0.5f, 1e-6f);

    // On the plan: the source goes there and faces the listener.
    doubleClick ({ 186.0f, 186.0f + 88.0f });
    EXPECT_NEAR (realValue (p, "sourceY"), -0.5f, 0.001f);
    EXPECT_NEAR (std::abs (realValue (p, "sourceDirection")), 0.0f, 0.01f);
}

TEST (SourceMapView, GlowKeepsTheLastRenderedDistance)
{
    EditorRig rig;
    EXPECT_FLOAT_EQ (rig.processor.getPlacementSnapshot().distanceMetres, 0.68f);
    setReal (rig.processor, "sourceX", 0.9f);
    // Painted for its effect on the processor alone; the image is thrown away.
    paintedImage (rig.map());
    // No audio is processed in this test, so neither the new position nor the painting may change
    // the snapshot. The editor has to read it and not write to it.
    EXPECT_FLOAT_EQ (rig.processor.getPlacementSnapshot().distanceMetres, 0.68f);
}

TEST (SourceMapView, TheKeysMoveAndTurnByTheirStepsEachPressOneGesture)
{
    EditorRig rig;
    auto& map = rig.map();
    auto& p = rig.processor;
    GestureLog log (p);
    const auto shiftKey = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    struct Case
    {
        juce::KeyPress key;
        const char* id;
        float change;
    };
    // Plain keys step by 0.01 or 5 degrees, with Shift by 0.1 or 45. The turning keys are matched
    // by the character typed, so the shifted ones are given as '<' and '{'.
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::rightKey), "sourceX", 0.01f },
        { juce::KeyPress (juce::KeyPress::leftKey, shiftKey, 0), "sourceX", -0.1f },
        { juce::KeyPress (juce::KeyPress::upKey), "sourceY", 0.01f },
        { juce::KeyPress (juce::KeyPress::downKey, shiftKey, 0), "sourceY", -0.1f },
        { juce::KeyPress ('.', {}, '.'), "sourceDirection", 5.0f },
        { juce::KeyPress ('<', shiftKey, '<'), "sourceDirection", -45.0f },
        { juce::KeyPress (']', {}, ']'), "listenerDirection", 5.0f },
        { juce::KeyPress ('{', shiftKey, '{'), "listenerDirection", -45.0f },
    };
    // Starting values from which no step reaches the ring or wraps an angle. The cases run on one
    // after another: the source's direction goes 10, 15, -30 and the listener's 20, 25, -20, so
    // the plain differences below hold.
    rig.placeSource (0.2f, 0.3f);
    setReal (p, "sourceDirection", 10.0f);
    setReal (p, "listenerDirection", 20.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        const auto before = realValue (p, c.id);
        log.events.clear();
        EXPECT_TRUE (map.keyPressed (c.key));
        EXPECT_NEAR (realValue (p, c.id) - before, c.change, 1e-4f);
        const juce::String id (c.id);
        // The arrow keys change one coordinate but open and close both, just as a drag does.
        if (id.startsWith ("source") && id != "sourceDirection")
            EXPECT_EQ (log.events, juce::StringArray ({ "+sourceX", "+sourceY", "-sourceX", "-sourceY" }));
        else
        {
            juce::StringArray expected;
            expected.add ("+" + id);
            expected.add ("-" + id);
            EXPECT_EQ (log.events, expected);
        }
    }
    // Other keys are left to the host.
    EXPECT_FALSE (map.keyPressed (juce::KeyPress ('q', {}, 'q')));
    // Without keyboard focus JUCE would not deliver key presses to the map.
    EXPECT_TRUE (map.getWantsKeyboardFocus());
}

TEST (Editor, ScreenReadersFindATitleARoleAndAValueForEveryControl)
{
    // Controls have their accessibility handlers once the window is on the screen.
    EditorRig rig;
    auto& e = *rig.editor;
    e.addToDesktop (0);
    e.setVisible (true);
    auto& row = e.getControlRow();
    struct Case
    {
        juce::Component* control;
        const char* title;
        juce::AccessibilityRole role;
    };
    const Case cases[] = {
        { &rig.map(), "Source", juce::AccessibilityRole::slider },
        { &row.getBlur(), "Surface Blur", juce::AccessibilityRole::slider },
        { &row.getOutput(), "Output", juce::AccessibilityRole::slider },
        { &row.getMix(), "Mix", juce::AccessibilityRole::slider },
        { &row.getBypass(), "Bypass", juce::AccessibilityRole::button },
        { &e.getPresetButton(), "Init", juce::AccessibilityRole::button },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        auto* handler = c.control->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getTitle(), c.title);
        EXPECT_EQ (handler->getRole(), c.role);
        // A slider needs a value interface for a screen reader to speak or change its value; the
        // buttons are checked for title and role.
        if (c.role == juce::AccessibilityRole::slider)
        {
            ASSERT_NE (handler->getValueInterface(), nullptr);
            EXPECT_TRUE (handler->getValueInterface()->getCurrentValueAsString().isNotEmpty());
        }
    }
    // The switch says it is one, and whether it is on.
    EXPECT_TRUE (row.getBypass().getAccessibilityHandler()->getCurrentState().isCheckable());
    EXPECT_FALSE (row.getBypass().getAccessibilityHandler()->getCurrentState().isChecked());
    auto* output = row.getOutput().getAccessibilityHandler()->getValueInterface();
    EXPECT_TRUE (output->getCurrentValueAsString().contains ("dB")) << output->getCurrentValueAsString();

    // The map's value says where the source is; setting it places the source as one gesture.
    auto* map = rig.map().getAccessibilityHandler()->getValueInterface();
    EXPECT_TRUE (map->getCurrentValueAsString().startsWith ("41 cm")) << map->getCurrentValueAsString();
    GestureLog log (rig.processor);
    map->setValueAsString ("0.3, -0.2");
    EXPECT_NEAR (realValue (rig.processor, "sourceX"), 0.3f, 1e-4f);
    EXPECT_NEAR (realValue (rig.processor, "sourceY"), -0.2f, 1e-4f);
    EXPECT_EQ (log.events, juce::StringArray ({ "+sourceX", "+sourceY", "-sourceX", "-sourceY" }));
    // Text that cannot be read as a position leaves the source where the previous call put it.
    map->setValueAsString ("nowhere");
    EXPECT_NEAR (realValue (rig.processor, "sourceX"), 0.3f, 1e-4f);
}

TEST (Editor, TheRowsControlsSetTheirParametersAsGestures)
{
    EditorRig rig;
    auto& row = rig.editor->getControlRow();
    auto& p = rig.processor;
    GestureLog log (p);

    // A drag along the bar (from where the button went down).
    auto& blur = row.getBlur();
    const juce::Point<float> from (2.0f, blur.getHeight() / 2.0f), to (blur.getWidth() - 2.0f, blur.getHeight() / 2.0f);
    const auto now = juce::Time::getCurrentTime();
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // mouseAt does not serve here: the bar needs the left button, the place where the press began
    // and whether the mouse has moved since. The last argument is false for the press at the start
    // point and true once the pointer is elsewhere.
    const auto at = [&] (juce::Point<float> p) {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, left, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &blur,
                                 &blur, now, from, now, 1, p != from);
    };
    blur.mouseDown (at (from));
    blur.mouseDrag (at (to));
    blur.mouseUp (at (to));
    // The drag ends 2 pixels short of the bar's right edge, so the value is near the top but not
    // required to be exactly 1.
    EXPECT_GT (realValue (p, "blur"), 0.9f);
    EXPECT_EQ (log.events, juce::StringArray ({ "+blur", "-blur" }));

    // A typed value, with or without its unit.
    log.events.clear();
    auto& output = row.getOutput();
    juce::Label* box = nullptr;
    for (auto* child : output.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->isEditable());
    // What the box does with a typed text once Return is pressed.
    box->setText ("-6.5 dB", juce::sendNotificationSync);
    EXPECT_NEAR (realValue (p, "output"), -6.5f, 1e-4f);
    EXPECT_EQ (log.events, juce::StringArray ({ "+output", "-output" }));

    // The switch.
    log.events.clear();
    row.getBypass().triggerClick();
    // triggerClick only posts a message; the click happens when the message loop runs, so without
    // this the checks below would still see the old value.
    testing_support::pumpMessages (50);
    EXPECT_EQ (realValue (p, "bypass"), 1.0f);
    EXPECT_EQ (log.events, juce::StringArray ({ "+bypass", "-bypass" }));
}
