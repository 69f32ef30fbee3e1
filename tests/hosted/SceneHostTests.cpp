// The scene through the VST3 host path: the window of one instance, in a real X11 window, shows
// the others, as they come and go.
#include "HostedPlugin.h"
#include "support/MessagePump.h"
#include "support/ScreenGrab.h"

using testing_support::pumpMessages;
using testing_support::pumpUntil;

namespace
{
struct Placement
{
    float x, y;
};

void place (juce::AudioPluginInstance& instance, Placement p)
{
    const auto set = [&] (const char* name, float value) {
        auto* parameter = hosted::findByName (instance, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost ((value + 1.0f) / 2.0f);
    };
    set ("Source X", p.x);
    set ("Source Y", p.y);
}

// Where the plan puts a placement in the window at its opening size (420 x 520): the map is
// 372 pixels square from (24, 101), its centre 186 pixels in, a unit of the plan 176 pixels.
juce::Point<int> onScreen (const juce::Component& window, Placement p)
{
    const auto origin = window.getScreenPosition();
    return origin + juce::Point<int> (juce::roundToInt (24.0f + 186.0f + p.x * 176.0f), juce::roundToInt (101.0f + 186.0f - p.y * 176.0f));
}

bool isDark (juce::Colour c)
{
    return c.getRed() < 60 && c.getGreen() < 60 && c.getBlue() < 70;
}
} // namespace

TEST (HostedScene, AWindowShowsTheOtherInstancesAsTheyComeAndGo)
{
    const Placement own { 0.0f, 0.3f }, door { -0.5f, 0.2f }, steps { 0.45f, -0.35f }, late { -0.3f, -0.5f };
    auto first = hosted::load();
    auto second = hosted::load();
    auto third = hosted::load();
    ASSERT_TRUE (first && second && third);
    place (*first, own);
    place (*second, door);
    place (*third, steps);
    second->updateTrackProperties ({ "Door", juce::Colour (0xFF20C060) });

    std::unique_ptr<juce::AudioProcessorEditor> window (first->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    window->addToDesktop (0);
    window->setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return window->getWidth() == 420 && window->getHeight() == 520; }, 10000));
    pumpMessages (300);

    auto screen = testing_support::grabScreen();
    ASSERT_TRUE (screen.isValid()) << "xwd could not read the display";
    if (auto* path = getenv ("DBG_PNG")) { juce::FileOutputStream o ((juce::File (path))); o.setPosition (0); o.truncate(); juce::PNGImageFormat().writeImageToStream (screen.getClippedImage ({ 0, 0, 420, 120 }).rescaled (840, 240), o); std::cerr << "DBG origin " << window->getScreenPosition().toString() << "\n"; }
    const auto at = [&] (Placement p) { return screen.getPixelAt (onScreen (*window, p).x, onScreen (*window, p).y); };
    const auto doorPixel = at (door), stepsPixel = at (steps), ownPixel = at (own), latePixel = at (late);
    EXPECT_GT (doorPixel.getGreen(), doorPixel.getRed() + 60) << doorPixel.toString(); // the track's colour
    EXPECT_GT (stepsPixel.getBlue(), stepsPixel.getRed() + 20) << stepsPixel.toString();
    EXPECT_GT (ownPixel.getRed(), 200) << ownPixel.toString();
    EXPECT_TRUE (isDark (latePixel)) << latePixel.toString();
    // Named under their dots: label pixels in the track's colour.
    bool labelled = false;
    for (int dy = 9; dy < 20 && ! labelled; ++dy)
        for (int dx = -12; dx <= 12 && ! labelled; ++dx)
        {
            const auto p = onScreen (*window, door) + juce::Point<int> (dx, dy);
            const auto c = screen.getPixelAt (p.x, p.y);
            labelled = c.getGreen() > c.getRed() + 40;
        }
    EXPECT_TRUE (labelled);

    // One made while the window is open appears; one removed disappears.
    auto fourth = hosted::load();
    place (*fourth, late);
    third.reset();
    pumpMessages (300);
    screen = testing_support::grabScreen();
    const auto lateNow = at (late), stepsNow = at (steps);
    EXPECT_GT (lateNow.getBlue(), lateNow.getRed() + 20) << lateNow.toString();
    EXPECT_TRUE (isDark (stepsNow)) << stepsNow.toString();

    pumpMessages (100);
    window.reset();
    pumpMessages (10);
}
