// The scene through the VST3 host path: the window of one instance, in a real X11 window, shows
// the others, as they come and go.
#include "HostedPlugin.h"
#include "harness/TemporaryHome.h"
#include "support/MessagePump.h"
#include "support/ScreenGrab.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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

juce::Point<int> onScreen (const juce::Component& window, Placement p)
{
    return hosted::mapPointOnScreen (window, p.x, p.y);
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

namespace
{
// A host's audio thread: blocks of 256 samples at 48 kHz, each when the clock reaches it.
class LiveAudio
{
public:
    explicit LiveAudio (juce::AudioPluginInstance& p) : plugin (p)
    {
        plugin.prepareToPlay (48000.0, 256);
        thread = std::thread ([this] {
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            auto due = std::chrono::steady_clock::now();
            while (running)
            {
                block.clear();
                block.setSample (0, 0, 0.5f);
                plugin.processBlock (block, midi);
                ++blocks;
                due += std::chrono::microseconds (5333);
                std::this_thread::sleep_until (due);
            }
        });
    }
    ~LiveAudio()
    {
        running = false;
        thread.join();
    }
    int blocksPlayed() const { return blocks; }

private:
    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

juce::File sharedSceneIn (const juce::File& home)
{
    return home.getChildFile (".config/Vantol Audio/Tessaravine/Scene.shared");
}

constexpr juce::int64 wholeSceneFileBytes = 16 + 112 * 128;

// Two more host processes, each with one source, for a few seconds: the names each saw then.
std::pair<juce::String, juce::String> twoProcessesLookAround()
{
    juce::ChildProcess a, b;
    const juce::StringArray probeA { TESSARAVINE_SCENE_PROBE, "Probe A", "0.5", "0.5", "3" };
    const juce::StringArray probeB { TESSARAVINE_SCENE_PROBE, "Probe B", "-0.5", "0.5", "3" };
    if (! a.start (probeA) || ! b.start (probeB))
        return {};
    return { a.readAllProcessOutput(), b.readAllProcessOutput() };
}
} // namespace

// Backup restores, settings sync and a user tidying the folder cut, replace and delete the shared
// file while a host plays: the host goes on, and the scene across processes comes back.
TEST (HostedScene, NothingDoneToTheSharedFileTakesTheHostDown)
{
    testing_support::TemporaryHome home;
    auto plugin = hosted::load (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->updateTrackProperties ({ "Survivor", juce::Colour (0xFF20C060) });
    std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    window->addToDesktop (0);
    window->setVisible (true);
    LiveAudio audio (*plugin);

    const auto file = sharedSceneIn (home.path());
    ASSERT_TRUE (pumpUntil ([&] { return file.getSize() == wholeSceneFileBytes; }, 5000));
    const auto path = std::filesystem::u8path (file.getFullPathName().toStdString());
    const auto copy = path.string() + ".copy";
    std::filesystem::copy_file (path, copy);

    std::filesystem::resize_file (path, 0); // : > Scene.shared
    pumpMessages (300);
    std::filesystem::resize_file (path, wholeSceneFileBytes / 2);
    pumpMessages (300);
    for (int i = 0; i < 100; ++i) // cp Scene.shared.copy Scene.shared: cut to nothing, then written
    {
        std::filesystem::copy_file (copy, path, std::filesystem::copy_options::overwrite_existing);
        pumpMessages (10);
    }
    ASSERT_TRUE (file.deleteFile());
    pumpMessages (300);
    std::filesystem::copy_file (copy, path, std::filesystem::copy_options::overwrite_existing);
    pumpMessages (300);
    {
        std::ofstream grow (path, std::ios::app | std::ios::binary);
        grow << std::string (1 << 20, 'x');
    }
    pumpMessages (300);

    EXPECT_GT (audio.blocksPlayed(), 300);
    EXPECT_TRUE (pumpUntil ([&] { return file.getSize() == wholeSceneFileBytes; }, 3000));
    const auto [sawA, sawB] = twoProcessesLookAround();
    EXPECT_TRUE (sawA.contains ("saw Survivor") && sawA.contains ("saw Probe B")) << sawA;
    EXPECT_TRUE (sawB.contains ("saw Survivor") && sawB.contains ("saw Probe A")) << sawB;
    window.reset();
}

namespace
{
// A home folder on a file system of its own, 64 KB large, for as long as the object lives.
class SmallDiskHome
{
public:
    SmallDiskHome()
    {
        juce::ChildProcess mount;
        mounted = mount.start (juce::StringArray { "mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", path().getFullPathName() })
                  && mount.waitForProcessToFinish (10000) && mount.getExitCode() == 0;
    }
    ~SmallDiskHome()
    {
        juce::ChildProcess unmount;
        if (mounted && unmount.start (juce::StringArray { "umount", path().getFullPathName() }))
            unmount.waitForProcessToFinish (10000);
    }

    bool isMounted() const { return mounted; }
    juce::File path() const { return home.path(); }

    // Writes a file until the disk takes no more.
    void fill()
    {
        auto out = path().getChildFile ("filler").createOutputStream();
        const std::string chunk (512, 'f');
        while (out != nullptr && out->write (chunk.data(), chunk.size()) && out->getStatus().wasOk())
            out->flush();
    }
    void makeRoom() { path().getChildFile ("filler").deleteFile(); }

private:
    testing_support::TemporaryHome home; // the folder the file system is mounted on, as HOME
    bool mounted = false;
};
} // namespace

// A host started on a full disk plays on, leaves no partial file of ours, and shares its scene by
// itself once there is room.
TEST (HostedScene, AFullDiskAtStartLeavesNoBrokenFileAndTheSceneComesBack)
{
    SmallDiskHome home;
    if (! home.isMounted())
        GTEST_SKIP() << "this machine does not let the tests mount a small file system";
    ASSERT_TRUE (home.path().getChildFile (".config/Vantol Audio/Tessaravine").createDirectory());
    home.fill();

    auto plugin = hosted::load (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->updateTrackProperties ({ "Survivor", juce::Colour (0xFF20C060) });
    LiveAudio audio (*plugin);
    pumpMessages (1500);
    const auto file = sharedSceneIn (home.path());
    EXPECT_FALSE (file.exists()) << file.getSize() << " bytes";
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Scene_temp*").size(), 0);

    home.makeRoom();
    EXPECT_TRUE (pumpUntil ([&] { return file.getSize() == wholeSceneFileBytes; }, 3000));
    const auto [sawA, sawB] = twoProcessesLookAround();
    EXPECT_TRUE (sawA.contains ("saw Survivor") && sawA.contains ("saw Probe B")) << sawA;
    EXPECT_GT (audio.blocksPlayed(), 250);
}
