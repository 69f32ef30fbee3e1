// The scene: every instance in the process on every window's map.
#include "editor/TessaravineAudioProcessorEditor.h"
#include "engine/ParameterTable.h"
#include "harness/TemporaryHome.h"
#include "services/scene/SceneRequests.h"
#include "services/scene/SharedScene.h"
#include "support/MessagePump.h"
#include "support/SceneFixtures.h"
#include "support/WindowFixtures.h"

#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <thread>

using namespace tessaravine;
using namespace testing_support;

namespace
{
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

TEST (SceneView, TheOthersAreDrawnNamedAndHovered)
{
    auto own = withWindows (placed ({ 0.0f, 0.3f, 180.0f, 0.0f }));
    auto door = withWindows (placed ({ -0.5f, 0.2f, 90.0f, 0.0f }));
    auto steps = withWindows (placed ({ 0.4f, -0.4f, 0.0f, 30.0f })); // another listener direction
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
    auto own = withWindows (placed ({ 0.0f, 0.3f, 180.0f, 0.0f }));
    auto door = withWindows (placed ({ -0.5f, 0.2f, 90.0f, 0.0f }));
    auto steps = withWindows (placed ({ 0.4f, -0.4f, 0.0f, 30.0f }));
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
    auto own = withWindows (placed ({ 0.0f, 0.3f, 180.0f, 0.0f }));
    auto corner = withWindows (placed ({ 1.0f, 1.0f, 0.0f, 0.0f }));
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
    auto watcher = withWindows (placed ({ 0.0f, 0.2f, 180.0f, 0.0f }));
    auto other = withWindows (placed ({ 0.2f, 0.2f, 180.0f, 0.0f }));
    std::unique_ptr<juce::AudioProcessorEditor> one (watcher->createEditor()), two (other->createEditor());

    std::atomic<bool> running { true };
    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t)
        hosts.emplace_back ([t, &running] {
            juce::Random random (t);
            while (running)
            {
                auto p = withWindows (placed ({ random.nextFloat() - 0.5f, random.nextFloat() - 0.5f, 0.0f, 0.0f }));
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
    auto own = withWindows (placed ({ 0.0f, 0.3f, 180.0f, 0.0f }, true));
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

        auto p = withWindows (placed ({ 0.0f, 0.3f, 180.0f, 0.0f }, true));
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

// One listener for the scene: linked instances turn together from any window, each as its own
// gesture; the others do not, and the link is part of each instance's saved state.
TEST (SceneEdit, LinkedListenersTurnTogetherAndOnlyThey)
{
    auto own = withWindows (placed ({ 0.0f, 0.3f, 180.0f, 0.0f }));
    auto linked = withWindows (placed ({ -0.5f, 0.2f, 90.0f, 0.0f }));
    auto apart = withWindows (placed ({ 0.4f, -0.4f, 0.0f, 0.0f }));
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
    auto reopened = makePluginWithWindows();
    reopened->setStateInformation (linkedState.getData(), static_cast<int> (linkedState.getSize()));
    EXPECT_TRUE (reopened->listenerLinkedFlag().load());
    reopened->setStateInformation (apartState.getData(), static_cast<int> (apartState.getSize()));
    EXPECT_FALSE (reopened->listenerLinkedFlag().load());
    makePluginWithWindows()->getStateInformation (freshState);
    EXPECT_FALSE (holdsLink (freshState));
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
    auto own = withWindows (placed ({ 0.0f, 0.3f, 180.0f, 0.0f }, true));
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
