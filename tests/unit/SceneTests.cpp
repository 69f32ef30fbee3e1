// The scene: every instance in the process on every window's map.
#include "editor/TessaravineAudioProcessorEditor.h"
#include "engine/ParameterTable.h"
#include "services/scene/SceneRequests.h"
#include "services/scene/SharedScene.h"
#include "support/MessagePump.h"
#include "support/ProcessorFixtures.h"
#include "support/TemporaryHome.h"

#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <thread>

using namespace tessaravine;
using namespace testing_support;

namespace
{
struct Placed
{
    float x, y, direction, listener;
};

std::unique_ptr<TessaravineAudioProcessor> placed (const Placed& p, bool asInAHost = false)
{
    auto processor = makePlugin (asInAHost);
    setReal (*processor, ParameterIDs::sourceX, p.x);
    setReal (*processor, ParameterIDs::sourceY, p.y);
    setReal (*processor, ParameterIDs::sourceDirection, p.direction);
    setReal (*processor, ParameterIDs::listenerDirection, p.listener);
    return processor;
}

juce::Image paintedImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             now, p, now, 1, false);
}
} // namespace

TEST (Scene, EachInstanceSeesTheOthersAsTheyAre)
{
    auto first = placed ({ 0.0f, 0.5f, 180.0f, 0.0f });
    auto second = placed ({ -0.4f, 0.1f, 90.0f, 0.0f });
    auto third = placed ({ 0.3f, -0.3f, 0.0f, 45.0f });
    const auto& scene = servicesOf (*first).getSceneMembership().getScene();
    ASSERT_EQ (&scene, &servicesOf (*third).getSceneMembership().getScene());
    EXPECT_EQ (scene.size(), 3);

    // Names in the order the instances were made, until the host names the track.
    const auto order = servicesOf (*first).getSceneMembership().getOrder();
    second->updateTrackProperties ({ "Door", juce::Colour (0xFF3366CC) });
    auto all = scene.sources();
    ASSERT_EQ (all.size(), 3u);
    EXPECT_EQ (all[0].name, "Source " + juce::String (order));
    EXPECT_EQ (all[1].name, "Door");
    EXPECT_EQ (all[1].colour, juce::Colour (0xFF3366CC));
    EXPECT_EQ (all[2].name, "Source " + juce::String (order + 2));
    EXPECT_EQ (all[2].listenerDegrees, 45.0f);
    EXPECT_FLOAT_EQ (all[1].x, -0.4f);

    // Live: automation, a bypass of either kind, a track renamed to nothing.
    setReal (*second, ParameterIDs::sourceX, 0.2f);
    setReal (*third, ParameterIDs::bypass, 1.0f);
    second->updateTrackProperties ({});
    first->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    first->processBlockBypassed (block, midi);
    all = scene.sources();
    EXPECT_TRUE (all[0].bypassed);
    EXPECT_FLOAT_EQ (all[1].x, 0.2f);
    EXPECT_EQ (all[1].name, "Source " + juce::String (order + 1));
    EXPECT_TRUE (all[2].bypassed);
    first->processBlock (block, midi);
    EXPECT_FALSE (scene.sources()[0].bypassed);

    // Gone with its instance.
    second.reset();
    all = scene.sources();
    ASSERT_EQ (all.size(), 2u);
    EXPECT_EQ (all[1].order, order + 2);
}

TEST (SceneView, TheOthersAreDrawnNamedAndHovered)
{
    auto own = placed ({ 0.0f, 0.3f, 180.0f, 0.0f });
    auto door = placed ({ -0.5f, 0.2f, 90.0f, 0.0f });
    auto steps = placed ({ 0.4f, -0.4f, 0.0f, 30.0f }); // another listener direction
    door->updateTrackProperties ({ "Door", juce::Colour (0xFF20C060) });
    std::unique_ptr<juce::AudioProcessorEditor> editor (own->createEditor());
    auto& map = dynamic_cast<TessaravineAudioProcessorEditor&> (*editor).getSourceMap();

    const auto others = map.otherSources();
    ASSERT_EQ (others.size(), 2u);
    const auto doorAt = map.pixelsOf (others[0]), stepsAt = map.pixelsOf (others[1]);
    EXPECT_NEAR (doorAt.x, 186.0f - 0.5f * 176.0f, 1e-3f);
    EXPECT_NEAR (doorAt.y, 186.0f - 0.2f * 176.0f, 1e-3f);

    const auto image = paintedImage (map);
    const auto doorPixel = image.getPixelAt (juce::roundToInt (doorAt.x), juce::roundToInt (doorAt.y));
    EXPECT_GT (doorPixel.getGreen(), doorPixel.getRed() + 60) << doorPixel.toString(); // the track's colour, dimmed
    const auto stepsPixel = image.getPixelAt (juce::roundToInt (stepsAt.x), juce::roundToInt (stepsAt.y));
    EXPECT_GT (stepsPixel.getBlue(), stepsPixel.getRed() + 20) << stepsPixel.toString();
    // Its listener faces elsewhere: ringed in orange.
    const auto ring = image.getPixelAt (juce::roundToInt (stepsAt.x + 7.5f), juce::roundToInt (stepsAt.y));
    EXPECT_GT (ring.getRed(), ring.getBlue() + 40) << ring.toString();
    // The own source on top, where it always was.
    const auto ownPixel = image.getPixelAt (juce::roundToInt (map.sourceCentre().x), juce::roundToInt (map.sourceCentre().y));
    EXPECT_GT (ownPixel.getRed(), 200);

    map.mouseMove (mouseAt (map, doorAt.translated (3.0f, 2.0f)));
    EXPECT_EQ (map.hoverText(), "Door, 6.3 m");
    map.mouseMove (mouseAt (map, { 5.0f, 5.0f }));
    EXPECT_EQ (map.hoverText(), "");

    // A press beside the others moves this window's own source there, as it always did.
    const auto beside = stepsAt.translated (0.0f, 30.0f);
    map.mouseDown (mouseAt (map, beside));
    map.mouseUp (mouseAt (map, beside));
    EXPECT_NEAR (realValue (*own, ParameterIDs::sourceX), 0.4f, 0.01f);
    EXPECT_FLOAT_EQ (realValue (*steps, ParameterIDs::sourceX), 0.4f);
    EXPECT_FLOAT_EQ (realValue (*steps, ParameterIDs::sourceY), -0.4f);
}

namespace
{
// What an instance's host hears of its parameters: gestures and how many values.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (TessaravineAudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    ~GestureLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }
    void parameterValueChanged (int index, float) override { ++values[index]; }
    void parameterGestureChanged (int index, bool starting) override { ++(starting ? begins : ends)[index]; }

    TessaravineAudioProcessor& processor;
    std::map<int, int> begins, ends, values;
};

int indexOf (const char* id)
{
    for (int i = 0; i < static_cast<int> (std::size (parameterTable)); ++i)
        if (std::strcmp (parameterTable[i].id, id) == 0)
            return i;
    return -1;
}

juce::MouseEvent mouseWith (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             now, p, now, clicks, false);
}
} // namespace

// Three instances, two windows open: every source is moved and turned from the first window, each
// change made by its own instance as one gesture, so its host records it on its own track.
TEST (SceneEdit, AnotherInstancesSourceIsMovedAndTurnedAsItsOwnGesture)
{
    auto own = placed ({ 0.0f, 0.3f, 180.0f, 0.0f });
    auto door = placed ({ -0.5f, 0.2f, 90.0f, 0.0f });
    auto steps = placed ({ 0.4f, -0.4f, 0.0f, 30.0f });
    std::unique_ptr<juce::AudioProcessorEditor> editor (own->createEditor()), doorEditor (door->createEditor());
    auto& map = dynamic_cast<TessaravineAudioProcessorEditor&> (*editor).getSourceMap();
    auto& doorMap = dynamic_cast<TessaravineAudioProcessorEditor&> (*doorEditor).getSourceMap();
    GestureLog doorHost (*door), ownHost (*own);
    auto stepsHost = std::make_unique<GestureLog> (*steps);

    const auto doorSourceKey = map.otherSources().front().key();
    const auto doorKey = [&] {
        for (const auto& other : map.otherSources())
            if (other.key() == doorSourceKey)
                return other;
        return SceneSource {};
    };
    ASSERT_FLOAT_EQ (doorKey().x, -0.5f);

    // A drag on its dot: from where it is to the front right of the listener.
    const auto target = map.centre() + juce::Point<float> (0.25f, -0.5f) * 176.0f;
    map.mouseDown (mouseAt (map, map.pixelsOf (doorKey()).translated (2.0f, -1.0f)));
    map.mouseDrag (mouseAt (map, (map.pixelsOf (doorKey()) + target) / 2.0f));
    map.mouseDrag (mouseAt (map, target));
    map.mouseUp (mouseAt (map, target));
    EXPECT_NEAR (realValue (*door, ParameterIDs::sourceX), 0.25f, 0.002f);
    EXPECT_NEAR (realValue (*door, ParameterIDs::sourceY), 0.5f, 0.002f);
    for (const auto* id : { ParameterIDs::sourceX, ParameterIDs::sourceY })
    {
        EXPECT_EQ (doorHost.begins[indexOf (id)], 1) << id;
        EXPECT_EQ (doorHost.ends[indexOf (id)], 1) << id;
        EXPECT_GE (doorHost.values[indexOf (id)], 2) << id;
    }
    // Its window follows; the window the drag was in, and the third instance, are untouched.
    EXPECT_NEAR (doorMap.sourceCentre().x, target.x, 0.5f);
    EXPECT_NEAR (doorMap.sourceCentre().y, target.y, 0.5f);
    EXPECT_FLOAT_EQ (realValue (*own, ParameterIDs::sourceX), 0.0f);
    EXPECT_FLOAT_EQ (realValue (*own, ParameterIDs::sourceY), 0.3f);
    EXPECT_TRUE (ownHost.begins.empty() && ownHost.values.empty());
    EXPECT_TRUE (stepsHost->begins.empty() && stepsHost->values.empty());

    // Its arrow's tip turns it; Shift snaps to 45 degrees.
    const auto at = map.pixelsOf (doorKey());
    map.mouseDown (mouseAt (map, map.arrowTipOf (doorKey())));
    map.mouseDrag (mouseWith (map, at.translated (30.0f, 28.0f), juce::ModifierKeys::shiftModifier));
    map.mouseUp (mouseAt (map, at.translated (30.0f, 28.0f)));
    EXPECT_NEAR (realValue (*door, ParameterIDs::sourceDirection), 135.0f, 0.01f);
    EXPECT_EQ (doorHost.begins[indexOf (ParameterIDs::sourceDirection)], 1);
    EXPECT_EQ (doorHost.ends[indexOf (ParameterIDs::sourceDirection)], 1);

    // The wheel over its dot turns it; a double-click makes it face this window's listener.
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    map.mouseWheelMove (mouseAt (map, map.pixelsOf (doorKey())), wheel);
    EXPECT_NEAR (std::abs (realValue (*door, ParameterIDs::sourceDirection)), 180.0f, 0.01f);
    map.mouseDoubleClick (mouseWith (map, map.pixelsOf (doorKey()), {}, 2));
    const auto facing = std::atan2 (-0.25f, -0.5f) * 180.0f / juce::MathConstants<float>::pi;
    EXPECT_NEAR (realValue (*door, ParameterIDs::sourceDirection), facing, 0.01f);
    EXPECT_EQ (doorHost.begins[indexOf (ParameterIDs::sourceDirection)], doorHost.ends[indexOf (ParameterIDs::sourceDirection)]);

    // A bypassed source moves too.
    setReal (*door, ParameterIDs::bypass, 1.0f);
    map.mouseDown (mouseAt (map, map.pixelsOf (doorKey())));
    map.mouseDrag (mouseAt (map, map.centre().translated (-40.0f, 0.0f)));
    map.mouseUp (mouseAt (map, map.centre().translated (-40.0f, 0.0f)));
    EXPECT_NEAR (realValue (*door, ParameterIDs::sourceX), -40.0f / 176.0f, 0.002f);

    // A source that goes in the middle of a drag: the drag goes nowhere and nothing breaks.
    const auto stepsAt = map.pixelsOf (map.otherSources().back());
    map.mouseDown (mouseAt (map, stepsAt));
    stepsHost.reset();
    steps.reset();
    map.mouseDrag (mouseAt (map, stepsAt.translated (20.0f, 20.0f)));
    map.mouseUp (mouseAt (map, stepsAt.translated (20.0f, 20.0f)));
    EXPECT_FLOAT_EQ (realValue (*own, ParameterIDs::sourceX), 0.0f);
    EXPECT_EQ (map.otherSources().size(), 1u);
}

TEST (SceneView, ASourceBeyondTheRingIsDrawnOnItWhereItSounds)
{
    auto own = placed ({ 0.0f, 0.3f, 180.0f, 0.0f });
    auto corner = placed ({ 1.0f, 1.0f, 0.0f, 0.0f });
    std::unique_ptr<juce::AudioProcessorEditor> editor (own->createEditor());
    auto& map = dynamic_cast<TessaravineAudioProcessorEditor&> (*editor).getSourceMap();
    const auto others = map.otherSources();
    ASSERT_EQ (others.size(), 1u);
    const auto at = map.pixelsOf (others[0]) - map.centre();
    EXPECT_NEAR (at.getDistanceFromOrigin(), 176.0f, 1e-3f);
    EXPECT_NEAR (at.x, -at.y, 1e-3f); // still to the front right, at 45 degrees
}

TEST (Scene, InstancesComeAndGoOnManyThreadsWhileWindowsDrawAndAudioRuns)
{
    // Made, played and destroyed on four threads at once, while two windows draw the scene and
    // drag the others' sources: the sanitizer builds run this too.
    auto watcher = placed ({ 0.0f, 0.2f, 180.0f, 0.0f });
    auto other = placed ({ 0.2f, 0.2f, 180.0f, 0.0f });
    std::unique_ptr<juce::AudioProcessorEditor> one (watcher->createEditor()), two (other->createEditor());

    std::atomic<bool> running { true };
    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t)
        hosts.emplace_back ([t, &running] {
            juce::Random random (t);
            while (running)
            {
                auto p = placed ({ random.nextFloat() - 0.5f, random.nextFloat() - 0.5f, 0.0f, 0.0f });
                p->updateTrackProperties ({ "Track " + juce::String (t), juce::Colours::red });
                p->prepareToPlay (48000.0, 64);
                juce::AudioBuffer<float> block (2, 64);
                block.clear();
                juce::MidiBuffer midi;
                for (int i = 0; i < 4; ++i)
                    p->processBlock (block, midi);
            }
        });

    const auto end = juce::Time::getMillisecondCounter() + 1500;
    int paints = 0;
    while (juce::Time::getMillisecondCounter() < end)
    {
        for (auto* editor : { one.get(), two.get() })
        {
            auto& map = dynamic_cast<TessaravineAudioProcessorEditor&> (*editor).getSourceMap();
            paintedImage (map);
            map.mouseMove (mouseAt (map, { 186.0f, 150.0f }));
            (void) map.hoverText();
            if (const auto others = map.otherSources(); ! others.empty())
            {
                const auto at = map.pixelsOf (others[static_cast<size_t> (paints) % others.size()]);
                map.mouseDown (mouseAt (map, at));
                map.mouseDrag (mouseAt (map, at.translated (3.0f, -2.0f)));
                map.mouseUp (mouseAt (map, at.translated (3.0f, -2.0f)));
            }
        }
        ++paints;
    }
    running = false;
    for (auto& h : hosts)
        h.join();
    EXPECT_GT (paints, 0);
    EXPECT_EQ (servicesOf (*watcher).getSceneMembership().getScene().size(), 2);
}

TEST (Scene, InstancesInOtherProcessesAreShownWhileTheyLive)
{
    TemporaryHome home;
    // As the plug-in in a host: it shares the scene with other processes.
    auto own = placed ({ 0.0f, 0.3f, 180.0f, 0.0f }, true);
    std::unique_ptr<juce::AudioProcessorEditor> editor (own->createEditor());
    auto& map = dynamic_cast<TessaravineAudioProcessorEditor&> (*editor).getSourceMap();

    // Another host process, as a sandboxing host runs each plug-in; the name is cut to what a slot holds.
    juce::ChildProcess other;
    ASSERT_TRUE (other.start (juce::StringArray { TESSARAVINE_SCENE_PROBE, "Far Door " + juce::String::repeatedString ("x", 80),
                                                  "-0.6", "0.4", "30" }));
    const auto seen = [&] {
        for (const auto& s : map.otherSources())
            if (s.name.startsWith ("Far Door") && s.process != 0)
                return true;
        return false;
    };
    ASSERT_TRUE (pumpUntil (seen, 10000));
    const auto others = map.otherSources();
    ASSERT_EQ (others.size(), 1u);
    EXPECT_FLOAT_EQ (others[0].x, -0.6f);
    EXPECT_FLOAT_EQ (others[0].y, 0.4f);
    EXPECT_EQ (others[0].colour, juce::Colour (0xFFE0A030));
    EXPECT_EQ (others[0].name.getNumBytesAsUTF8(), 63u);

    // This process's instance is in the other's scene too: the file holds both.
    SharedScene reader (SharedScene::defaultFile());
    ASSERT_TRUE (reader.publish ({}));
    EXPECT_EQ (reader.othersSources().size(), 2u);

    // A process killed mid-session leaves its slot, which goes stale and is not shown.
    other.kill();
    EXPECT_TRUE (pumpUntil ([&] { return map.otherSources().empty(); }, 2 * SharedScene::staleAfterMs + 1000));
}

TEST (Scene, ASharedFileThatIsNotOursIsLeftAloneAndUnusedUntilItGoes)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        { "text", "not a scene" },
        { "the right size, another header", std::string (16 + 112 * 128, 'x') },
        { "a few bytes, not ours", "TSVX" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryHome home;
        const auto file = SharedScene::defaultFile();
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

        auto p = placed ({ 0.0f, 0.3f, 180.0f, 0.0f }, true);
        const auto& scene = servicesOf (*p).getSceneMembership().getScene();
        SharedScene other (file);
        EXPECT_FALSE (other.publish ({ SceneSource {} }));
        EXPECT_TRUE (other.othersSources().empty());
        EXPECT_TRUE (other.getProblem().contains ("is not a Tessaravine scene file")) << other.getProblem();
        // The window says why the other processes' sources are missing.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
        auto& notice = dynamic_cast<TessaravineAudioProcessorEditor&> (*editor).getNoticeLabel();
        ASSERT_TRUE (pumpUntil ([&] { return notice.isVisible(); }, 3000));
        EXPECT_TRUE (notice.getText().contains (file.getFullPathName() + " is not a Tessaravine scene file")) << notice.getText();
        EXPECT_EQ (scene.sources().size(), 1u);
        juce::MemoryBlock after;
        file.loadFileAsData (after);
        EXPECT_EQ (after.toString().toStdString(), c.bytes);

        // Moved aside by the user: the scene across processes comes back by itself.
        ASSERT_TRUE (file.moveFileTo (file.getSiblingFile ("Scene.shared.old")));
        EXPECT_TRUE (pumpUntil ([&] { return scene.acrossProcessesProblem().isEmpty() && ! notice.isVisible(); },
                                2 * SceneRegistry::retryMs + 1000));
        EXPECT_TRUE (other.publish ({}));
        EXPECT_EQ (other.othersSources().size(), 1u);
    }
}

// A process whose sources rest does not rewrite the file every turn: it renews its slots in time
// for the others to keep it live, and reads again as soon as someone else writes. A moved source is
// written at the next turn.
TEST (Scene, SourcesAtRestAreRenewedInTimeWithoutRewritingTheFileEveryTurn)
{
    TemporaryHome home;
    const auto file = SharedScene::defaultFile();
    SharedScene writer (file), reader (file);
    SceneSource resting;
    resting.order = 1;
    resting.name = "Resting";
    resting.x = 0.25f;
    ASSERT_TRUE (writer.publish ({ resting }));

    const auto path = std::filesystem::u8path (file.getFullPathName().toStdString());
    auto modified = std::filesystem::last_write_time (path);
    int turns = 0, writes = 0;
    const auto startMs = juce::Time::currentTimeMillis();
    while (juce::Time::currentTimeMillis() - startMs < 2 * SharedScene::staleAfterMs)
    {
        juce::Thread::sleep (1000 / SceneRegistry::publishHz);
        ASSERT_TRUE (writer.publish ({ resting }));
        ++turns;
        const auto now = std::filesystem::last_write_time (path);
        writes += now != modified ? 1 : 0;
        modified = now;
    }
    EXPECT_GT (writes, 0);
    EXPECT_LE (writes, turns / 3) << "of " << turns << " turns";
    ASSERT_TRUE (reader.publish ({}));
    ASSERT_EQ (reader.othersSources().size(), 1u); // still live
    EXPECT_FLOAT_EQ (reader.othersSources()[0].x, 0.25f);

    // Someone else writes: the next turn reads it.
    SceneSource theirs;
    theirs.order = 1;
    theirs.name = "Theirs";
    ASSERT_TRUE (reader.publish ({ theirs }));
    ASSERT_TRUE (writer.publish ({ resting }));
    ASSERT_EQ (writer.othersSources().size(), 1u);
    EXPECT_EQ (writer.othersSources()[0].name, "Theirs");

    // A move is written at once.
    resting.x = -0.5f;
    ASSERT_TRUE (writer.publish ({ resting }));
    ASSERT_TRUE (reader.publish ({ theirs }));
    ASSERT_EQ (reader.othersSources().size(), 1u);
    EXPECT_FLOAT_EQ (reader.othersSources()[0].x, -0.5f);
}

TEST (Scene, ABrokenFileOfOursIsMadeWholeWithWhatItHolds)
{
    TemporaryHome home;
    const auto file = SharedScene::defaultFile();
    juce::MemoryBlock whole;
    {
        SharedScene writer (file);
        SceneSource kept;
        kept.order = 7;
        kept.name = "Kept";
        ASSERT_TRUE (writer.publish ({ kept }));
        ASSERT_TRUE (file.loadFileAsData (whole));
        ASSERT_EQ (whole.getSize(), 16u + 112u * 128u);
    }

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool keepsTheFirstSlot;
    };
    juce::MemoryBlock grown (whole);
    grown.append ("tail", 4);
    const Case cases[] = {
        { "empty (a full disk)", {}, false },
        { "half a header", juce::MemoryBlock (whole.getData(), 5), false },
        { "cut short at 12,288 bytes (a full disk)", juce::MemoryBlock (whole.getData(), 12288), true },
        { "grown", grown, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        SharedScene scene (file);
        SceneSource mine;
        mine.order = 1;
        ASSERT_TRUE (scene.publish ({ mine })) << scene.getProblem();
        EXPECT_EQ (file.getSize(), static_cast<juce::int64> (whole.getSize()));
        SharedScene reader (file);
        ASSERT_TRUE (reader.publish ({}));
        // The slot a live process wrote before the file broke is still there (this one's heartbeat
        // is recent enough); where the bytes were lost, only the new source is.
        const auto seen = reader.othersSources();
        EXPECT_EQ (seen.size(), c.keepsTheFirstSlot ? 2u : 1u);
    }

    // A link is followed, never replaced: a dangling one gets its target made.
    ASSERT_TRUE (file.deleteFile());
    const auto target = home.path().getChildFile ("elsewhere/Scene.shared");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    ASSERT_TRUE (target.createSymbolicLink (file, true));
    SharedScene linked (file);
    ASSERT_TRUE (linked.publish ({ SceneSource {} })) << linked.getProblem();
    EXPECT_TRUE (file.isSymbolicLink());
    EXPECT_EQ (target.getSize(), static_cast<juce::int64> (whole.getSize()));
}

// One listener for the scene: linked instances turn together from any window, each as its own
// gesture; the others do not, and the link is part of each instance's saved state.
TEST (SceneEdit, LinkedListenersTurnTogetherAndOnlyThey)
{
    auto own = placed ({ 0.0f, 0.3f, 180.0f, 0.0f });
    auto linked = placed ({ -0.5f, 0.2f, 90.0f, 0.0f });
    auto apart = placed ({ 0.4f, -0.4f, 0.0f, 0.0f });
    std::unique_ptr<juce::AudioProcessorEditor> editor (own->createEditor());
    auto& map = dynamic_cast<TessaravineAudioProcessorEditor&> (*editor).getSourceMap();
    GestureLog linkedHost (*linked), apartHost (*apart);

    const auto turnListenerTo = [&] (juce::Point<float> towards) {
        map.mouseDown (mouseAt (map, map.listenerHandle()));
        map.mouseDrag (mouseAt (map, towards));
        map.mouseUp (mouseAt (map, towards));
    };

    // Unlinked, the own listener turns alone.
    turnListenerTo (map.centre().translated (100.0f, 0.0f));
    EXPECT_NEAR (realValue (*own, ParameterIDs::listenerDirection), 90.0f, 0.01f);
    EXPECT_FLOAT_EQ (realValue (*linked, ParameterIDs::listenerDirection), 0.0f);

    map.setListenerLinked (true);
    linked->setListenerLinked (true);
    turnListenerTo (map.centre().translated (0.0f, 100.0f));
    EXPECT_NEAR (std::abs (realValue (*own, ParameterIDs::listenerDirection)), 180.0f, 0.01f);
    EXPECT_NEAR (std::abs (realValue (*linked, ParameterIDs::listenerDirection)), 180.0f, 0.01f);
    EXPECT_EQ (linkedHost.begins[indexOf (ParameterIDs::listenerDirection)], 1);
    EXPECT_EQ (linkedHost.ends[indexOf (ParameterIDs::listenerDirection)], 1);
    EXPECT_FLOAT_EQ (realValue (*apart, ParameterIDs::listenerDirection), 0.0f);
    EXPECT_TRUE (apartHost.begins.empty() && apartHost.values.empty());

    // A double-click and the wheel on the listener turn the linked one too.
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    map.mouseWheelMove (mouseAt (map, map.centre()), wheel);
    EXPECT_NEAR (realValue (*linked, ParameterIDs::listenerDirection), realValue (*own, ParameterIDs::listenerDirection), 0.01f);
    EXPECT_FLOAT_EQ (realValue (*apart, ParameterIDs::listenerDirection), 0.0f);

    // Linked, the other linked instance is not ringed; the one apart is.
    const auto image = paintedImage (map);
    const auto others = map.otherSources();
    const auto ringOf = [&] (const SceneSource& s) {
        const auto at = map.pixelsOf (s);
        return image.getPixelAt (juce::roundToInt (at.x + 7.5f), juce::roundToInt (at.y));
    };
    const auto linkedRing = ringOf (others[0]), apartRing = ringOf (others[1]);
    EXPECT_GT (apartRing.getRed(), apartRing.getBlue() + 40) << apartRing.toString();
    EXPECT_FALSE (linkedRing.getRed() > linkedRing.getBlue() + 40) << linkedRing.toString();

    // Saved with the state while on; a state without it has the bytes it always had.
    juce::MemoryBlock linkedState, apartState, freshState;
    linked->getStateInformation (linkedState);
    apart->getStateInformation (apartState);
    const auto holdsLink = [] (const juce::MemoryBlock& state) {
        return std::string (static_cast<const char*> (state.getData()), state.getSize()).find ("linkedListener") != std::string::npos;
    };
    EXPECT_TRUE (holdsLink (linkedState));
    EXPECT_FALSE (holdsLink (apartState));
    auto reopened = makePlugin();
    reopened->setStateInformation (linkedState.getData(), static_cast<int> (linkedState.getSize()));
    EXPECT_TRUE (reopened->listenerLinkedFlag().load());
    reopened->setStateInformation (apartState.getData(), static_cast<int> (apartState.getSize()));
    EXPECT_FALSE (reopened->listenerLinkedFlag().load());
    makePlugin()->getStateInformation (freshState);
    EXPECT_FALSE (holdsLink (freshState));
}

namespace
{
// An edit as a line: "begin 3 position", "change 3 position 0.3 0.5", "change 4 sourceDirection 90".
std::string describe (const SceneRequests::Edit& e)
{
    const char* steps[] = { "begin", "change", "end" };
    const auto number = [] (float v) { return juce::String::formatted ("%g", static_cast<double> (v)); };
    auto text = juce::String (steps[static_cast<int> (e.edit.step)]) + " " + juce::String (e.order);
    if ((e.edit.fields & SourceEdit::position) != 0)
        text << " position" << (e.edit.step == SourceEdit::Step::change ? " " + number (e.edit.x) + " " + number (e.edit.y) : "");
    if ((e.edit.fields & SourceEdit::sourceDirection) != 0)
        text << " sourceDirection" << (e.edit.step == SourceEdit::Step::change ? " " + number (e.edit.sourceDegrees) : "");
    if ((e.edit.fields & SourceEdit::listenerDirection) != 0)
        text << " listenerDirection" << (e.edit.step == SourceEdit::Step::change ? " " + number (e.edit.listenerDegrees) : "");
    return text.toStdString();
}

std::vector<std::string> described (const std::vector<SceneRequests::Edit>& edits)
{
    std::vector<std::string> lines;
    for (const auto& e : edits)
        lines.push_back (describe (e));
    return lines;
}

SourceEdit asked (SourceEdit::Step step, std::uint32_t fields, float x = 0, float y = 0, float degrees = 0)
{
    SourceEdit e;
    e.step = step;
    e.fields = fields;
    e.x = x;
    e.y = y;
    e.sourceDegrees = e.listenerDegrees = degrees;
    return e;
}

// A request slot as another program may leave it in the file.
struct ForgedRequest
{
    std::uint32_t requester = 22, sequence = 1;
    std::int64_t heartbeatMs = juce::Time::currentTimeMillis(), changedMs = heartbeatMs;
    std::uint32_t targetProcess = 11, targetOrder = 3, finished = 0, fields = SourceEdit::position;
    float x = 0.5f, y = -0.25f, sourceDegrees = 0, listenerDegrees = 0;
};
static_assert (sizeof (ForgedRequest) == 56, "a request slot");

juce::MemoryBlock requestsFileWith (std::initializer_list<ForgedRequest> slots)
{
    juce::MemoryBlock bytes (16 + 56 * SceneRequests::slotCount, true);
    const std::uint32_t header[] = { 0x52565354, 0x00315145, SceneRequests::slotCount, 56 }; // "TSVREQ1\0"
    bytes.copyFrom (header, 0, sizeof header);
    int index = 0;
    for (const auto& slot : slots)
        bytes.copyFrom (&slot, 16 + 56 * index++, sizeof slot);
    return bytes;
}
} // namespace

// An edit asked of another process's source reaches its owner as one gesture with the latest
// values, however the turns fall; a process that quits mid-drag leaves no gesture open.
TEST (SceneRequests, AskedEditsReachTheirOwnerAsOneGesture)
{
    TemporaryHome home;
    const auto file = home.path().getChildFile ("Scene.requests");
    SceneRequests owner (file, 11), asker (file, 22);

    asker.ask (11, 3, asked (SourceEdit::Step::begin, SourceEdit::position));
    asker.ask (11, 3, asked (SourceEdit::Step::change, SourceEdit::position, 0.25f, 0.5f));
    asker.ask (11, 3, asked (SourceEdit::Step::change, SourceEdit::position, 0.3f, 0.5f));
    EXPECT_TRUE (asker.exchange().empty()); // nothing asked of it
    EXPECT_EQ (described (owner.exchange()), (std::vector<std::string> { "begin 3 position", "change 3 position 0.3 0.5" }));
    EXPECT_TRUE (owner.exchange().empty()); // nothing new

    // The asker draws what it asked for until the owner has it.
    const auto drawn = asker.askedOfOthers();
    ASSERT_EQ (drawn.size(), 1u);
    EXPECT_FLOAT_EQ (drawn.begin()->second.x, 0.3f);
    EXPECT_FALSE (drawn.begin()->second.finished);

    // The last move and the release in one turn: both arrive.
    asker.ask (11, 3, asked (SourceEdit::Step::change, SourceEdit::position, -0.1f, 0.5f));
    asker.ask (11, 3, asked (SourceEdit::Step::end, SourceEdit::position));
    asker.exchange();
    EXPECT_EQ (described (owner.exchange()), (std::vector<std::string> { "change 3 position -0.1 0.5", "end 3 position" }));
    EXPECT_TRUE (owner.exchange().empty());

    // A whole gesture between two turns (the wheel): begin, value and end at once.
    asker.ask (11, 5, asked (SourceEdit::Step::begin, SourceEdit::sourceDirection));
    asker.ask (11, 5, asked (SourceEdit::Step::change, SourceEdit::sourceDirection, 0, 0, 45.0f));
    asker.ask (11, 5, asked (SourceEdit::Step::end, SourceEdit::sourceDirection));
    asker.exchange();
    EXPECT_EQ (described (owner.exchange()),
               (std::vector<std::string> { "begin 5 sourceDirection", "change 5 sourceDirection 45", "end 5 sourceDirection" }));

    // A finished request is given back after a while; a begin without a value asks nothing.
    asker.ask (11, 6, asked (SourceEdit::Step::begin, SourceEdit::position));
    asker.ask (11, 6, asked (SourceEdit::Step::end, SourceEdit::position));
    juce::Thread::sleep (static_cast<int> (SceneRequests::keepFinishedMs) + 50);
    asker.exchange();
    EXPECT_TRUE (asker.askedOfOthers().empty());
    EXPECT_TRUE (owner.exchange().empty());

    // An asker that quits mid-drag: its gesture is ended.
    {
        SceneRequests quitter (file, 33);
        quitter.ask (11, 4, asked (SourceEdit::Step::begin, SourceEdit::listenerDirection));
        quitter.ask (11, 4, asked (SourceEdit::Step::change, SourceEdit::listenerDirection, 0, 0, 90.0f));
        quitter.exchange();
        EXPECT_EQ (described (owner.exchange()), (std::vector<std::string> { "begin 4 listenerDirection", "change 4 listenerDirection 90" }));
    }
    EXPECT_EQ (described (owner.exchange()), (std::vector<std::string> { "end 4 listenerDirection" }));
}

// Whatever another program leaves in the requests file moves nothing out of range, and nothing
// that is not a live request for one of this process's sources.
TEST (SceneRequests, AHostileOrStaleRequestMovesNothing)
{
    TemporaryHome home;
    const auto file = home.path().getChildFile ("Scene.requests");
    const auto now = juce::Time::currentTimeMillis();
    const auto with = [] (auto change) {
        ForgedRequest r;
        change (r);
        return r;
    };
    struct Case
    {
        const char* what;
        ForgedRequest request;
    };
    const Case cases[] = {
        { "for no source", with ([] (auto& r) { r.targetOrder = 0; }) },
        { "an order past any", with ([] (auto& r) { r.targetOrder = 0x80000000u; }) },
        { "for another process", with ([] (auto& r) { r.targetProcess = 12; }) },
        { "from this process", with ([] (auto& r) { r.requester = 11; }) },
        { "from no process", with ([] (auto& r) { r.requester = 0; }) },
        { "stale", with ([&] (auto& r) { r.heartbeatMs = now - 5000; }) },
        { "from the future", with ([&] (auto& r) { r.heartbeatMs = now + 60000; }) },
        { "no field", with ([] (auto& r) { r.fields = 0; }) },
        { "an unknown field", with ([] (auto& r) { r.fields = SourceEdit::position | 8u; }) },
        { "an unknown step", with ([] (auto& r) { r.finished = 2; }) },
        { "not a number", with ([] (auto& r) { r.x = std::numeric_limits<float>::quiet_NaN(); }) },
        { "off the plan", with ([] (auto& r) { r.y = 1.5f; }) },
        { "infinite", with ([] (auto& r) { r.x = std::numeric_limits<float>::infinity(); }) },
        { "a turn past half", with ([] (auto& r) { r.fields = SourceEdit::sourceDirection, r.sourceDegrees = 540.0f; }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bytes = requestsFileWith ({ c.request });
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        SceneRequests owner (file, 11);
        EXPECT_TRUE (owner.exchange().empty());
        EXPECT_TRUE (owner.getProblem().isEmpty()) << owner.getProblem();
    }

    // The same request twice is made once; the one asked for last is made last.
    const auto earlier = with ([&] (auto& r) { r.requester = 23, r.x = -0.5f, r.changedMs = now - 100; });
    const auto bytes = requestsFileWith ({ ForgedRequest {}, ForgedRequest {}, earlier });
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    SceneRequests owner (file, 11);
    EXPECT_EQ (described (owner.exchange()), (std::vector<std::string> { "begin 3 position", "change 3 position -0.5 -0.25",
                                                                         "begin 3 position", "change 3 position 0.5 -0.25" }));

    // Another program's file is left alone, and the reason given.
    ASSERT_TRUE (file.replaceWithText ("not a requests file"));
    EXPECT_TRUE (owner.exchange().empty());
    EXPECT_TRUE (owner.getProblem().contains ("is not a Tessaravine scene requests file")) << owner.getProblem();
    EXPECT_EQ (file.loadFileAsString(), "not a requests file");
}

namespace
{
// What the scene probe's host heard of one parameter.
struct ProbeRecord
{
    int begins = 0, ends = 0;
    juce::int64 firstChangeMs = 0;
    float value = 0;
};

std::map<juce::String, ProbeRecord> probeRecords (const juce::String& output)
{
    std::map<juce::String, ProbeRecord> records;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        const auto words = juce::StringArray::fromTokens (line, " ", "");
        if (words.size() == 5 && words[0] == "gesture")
            records[words[1]] = { words[2].getIntValue(), words[3].getIntValue(), words[4].getLargeIntValue(), records[words[1]].value };
        else if (words.size() == 3 && words[0] == "value")
            records[words[1]].value = words[2].getFloatValue();
    }
    return records;
}
} // namespace

// A host that runs each plug-in in its own process: a drag in this process's window moves the
// other process's source there, recorded by its host as one gesture; its listener, linked with
// this one, turns with it.
TEST (SceneEdit, ASourceInAnotherProcessIsMovedThereAsItsOwnGesture)
{
    TemporaryHome home;
    auto own = placed ({ 0.0f, 0.3f, 180.0f, 0.0f }, true);
    own->setListenerLinked (true);
    std::unique_ptr<juce::AudioProcessorEditor> editor (own->createEditor());
    auto& map = dynamic_cast<TessaravineAudioProcessorEditor&> (*editor).getSourceMap();

    juce::ChildProcess other;
    ASSERT_TRUE (other.start (juce::StringArray { TESSARAVINE_SCENE_PROBE, "Far Door", "-0.6", "0.4", "5", "linked" }));
    const auto farDoor = [&] {
        for (const auto& s : map.otherSources())
            if (s.name == "Far Door" && s.process != 0)
                return std::optional<SceneSource> (s);
        return std::optional<SceneSource>();
    };
    ASSERT_TRUE (pumpUntil ([&] { return farDoor().has_value(); }, 10000));

    // Dragged by its dot: drawn under the pointer at once, and there until its owner has it.
    const auto target = map.centre() + juce::Point<float> (0.25f, -0.5f) * 176.0f;
    const auto askedAt = juce::Time::currentTimeMillis();
    map.mouseDown (mouseAt (map, map.pixelsOf (*farDoor()).translated (1.0f, 1.0f)));
    map.mouseDrag (mouseAt (map, (map.pixelsOf (*farDoor()) + target) / 2.0f));
    map.mouseDrag (mouseAt (map, target));
    EXPECT_NEAR (map.pixelsOf (*farDoor()).x, target.x, 0.5f);
    EXPECT_NEAR (map.pixelsOf (*farDoor()).y, target.y, 0.5f);
    pumpMessages (100);
    map.mouseUp (mouseAt (map, target));
    for (int i = 0; i < 20; ++i)
    {
        pumpMessages (50);
        ASSERT_NEAR (farDoor()->x, 0.25f, 0.002f) << "after " << i * 50 << " ms";
    }
    EXPECT_FLOAT_EQ (realValue (*own, ParameterIDs::sourceX), 0.0f);

    // The linked listener turns there too.
    map.mouseDown (mouseAt (map, map.listenerHandle()));
    map.mouseDrag (mouseAt (map, map.centre().translated (100.0f, 0.0f)));
    map.mouseUp (mouseAt (map, map.centre().translated (100.0f, 0.0f)));

    const auto records = probeRecords (other.readAllProcessOutput());
    for (const auto* id : { ParameterIDs::sourceX, ParameterIDs::sourceY, ParameterIDs::listenerDirection })
    {
        ASSERT_EQ (records.count (id), 1u) << id;
        EXPECT_EQ (records.at (id).begins, 1) << id;
        EXPECT_EQ (records.at (id).ends, 1) << id;
    }
    EXPECT_NEAR (records.at (ParameterIDs::sourceX).value, 0.25f, 0.002f);
    EXPECT_NEAR (records.at (ParameterIDs::sourceY).value, 0.5f, 0.002f);
    EXPECT_NEAR (records.at (ParameterIDs::listenerDirection).value, 90.0f, 0.01f);
    EXPECT_EQ (records.at (ParameterIDs::sourceDirection).begins, 0);
    // How late the other process made the first move (its message thread, a turn of each process).
    const auto lateMs = records.at (ParameterIDs::sourceX).firstChangeMs - askedAt;
    std::cout << "[ figure ] a drag reached the other process after " << lateMs << " ms" << std::endl;
    EXPECT_GT (lateMs, -1);
    EXPECT_LT (lateMs, 2000); // a bound for a loaded machine, not the figure
}
