// The scene: every instance in the process, and in the others, as each sees the rest.
#include "engine/ParameterTable.h"
#include "harness/TemporaryHome.h"
#include "services/scene/SceneRequests.h"
#include "services/scene/SharedScene.h"
#include "support/MessagePump.h"
#include "support/PluginFixtures.h"
#include "support/SceneFixtures.h"

#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <thread>

using namespace tessaravine;
using namespace testing_support;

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
