// The window's head-tracking button and panel, with a real sender on loopback.
#include "editor/TessaravineAudioProcessorEditor.h"
#include "support/HeadTrackingFixtures.h"
#include "support/WindowFixtures.h"

#include <juce_osc/juce_osc.h>

using namespace tessaravine;
using namespace testing_support;

TEST (HeadTrackingWindow, SetsTheTrackerAndDrawsTheHeadLive)
{
    TemporaryHome home;
    const int port = freeUdpPort();
    const auto file = headTrackingFileIn (home);
    writeSettings (file, "enabled=\"1\" port=\"" + juce::String (port) + "\"");
    const auto plugin = makePluginWithWindows (true);
    auto& processor = *plugin;
    std::unique_ptr<TessaravineAudioProcessorEditor> editor (
        dynamic_cast<TessaravineAudioProcessorEditor*> (processor.createEditor()));
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (50);

    auto& map = editor->getSourceMap();
    auto* button = editor->getHeadTrackingButton();
    auto* panel = editor->getHeadTrackingPanel();
    ASSERT_NE (button, nullptr);
    ASSERT_NE (panel, nullptr);
    // In the header's title row, right of the title.
    EXPECT_TRUE (button->isShowing());
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (214, 16, 52, 21));
    EXPECT_LE (editor->getTitleLabel().getRight(), button->getX());
    EXPECT_FALSE (panel->isShowing());
    EXPECT_FALSE (map.headFacingDegrees().has_value());

    button->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return panel->isShowing(); }, 3000));
    EXPECT_TRUE (panel->followButton.getToggleState());
    EXPECT_EQ (panel->portEditor.getText(), juce::String (port));

    // A head turned to the left: the head's arrow points to the left of the plan, where it is drawn.
    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", port));
    ASSERT_TRUE (sender.send ("/ypr", 90.0f, 0.0f, 0.0f));
    ASSERT_TRUE (waitForYaw (*servicesOf (processor).getHeadTracker(), 90.0f));
    ASSERT_TRUE (map.headFacingDegrees().has_value());
    EXPECT_NEAR (*map.headFacingDegrees(), -90.0f, 1e-3f);
    juce::Image image (juce::Image::ARGB, map.getWidth(), map.getHeight(), true);
    {
        juce::Graphics g (image);
        map.paintEntireComponent (g, false);
    }
    const auto arrow = image.getPixelAt (juce::roundToInt (map.centre().x - 30.0f), juce::roundToInt (map.centre().y));
    EXPECT_GT (arrow.getRed(), 200);
    EXPECT_LT (arrow.getBlue(), 140);
    EXPECT_TRUE (pumpUntil ([&] { return panel->statusLabel.getText().startsWith ("Receiving on port " + juce::String (port)); }, 3000))
        << panel->statusLabel.getText();

    // Inverted: the same head counted the other way, written to the user's file.
    panel->invertButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return servicesOf (processor).getHeadTracker()->getSettings().invert; }, 3000));
    EXPECT_NEAR (*map.headFacingDegrees(), 90.0f, 1e-3f);
    EXPECT_TRUE (readHeadTrackingFile (file).settings.invert);

    // Another port, typed in; a port out of range is not taken.
    const int other = freeUdpPort();
    panel->portEditor.setText (juce::String (other));
    panel->portEditor.onReturnKey();
    EXPECT_EQ (readHeadTrackingFile (file).settings.port, other);
    panel->portEditor.setText ("70000");
    panel->portEditor.onReturnKey();
    EXPECT_EQ (panel->portEditor.getText(), juce::String (other));
    EXPECT_TRUE (panel->statusLabel.getText().startsWith ("Waiting for messages on port " + juce::String (other)))
        << panel->statusLabel.getText();

    // Off: the head is gone from the map and from the sound, and the file says so.
    panel->followButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! servicesOf (processor).getHeadTracker()->getSettings().enabled; }, 3000));
    EXPECT_FALSE (map.headFacingDegrees().has_value());
    EXPECT_FALSE (readHeadTrackingFile (file).settings.enabled);
    EXPECT_EQ (panel->statusLabel.getText(), "Off");
}
