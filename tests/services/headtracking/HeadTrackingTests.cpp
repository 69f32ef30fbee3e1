// Head tracking: what the receiver reads from a datagram, the settings file, and the sound of a
// processor following a real sender on loopback.
#include "harness/TemporaryHome.h"
#include "services/files/RegularFileReader.h"
#include "services/headtracking/HeadTracker.h"
#include "support/HeadTrackingFixtures.h"
#include "support/HostileFiles.h"
#include "support/MessagePump.h"
#include "support/PluginFixtures.h"

#include <juce_osc/juce_osc.h>

#include <cmath>
#include <cstring>
#include <unistd.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace tessaravine;
using namespace testing_support;

namespace
{
// OSC by hand, for what a well-behaved sender would never send.
struct Osc
{
    // The datagram as it goes on the wire. Each call appends at the end and returns the object, so
    // the order of the chain is the order of the bytes. Nothing compares the arguments with the
    // type tags, which is what lets a case leave some out.
    std::string bytes;

    // An OSC string: its characters, at least one zero, then zeros up to a multiple of four.
    // "/yaw" has 4 characters, 5 with its zero, and takes 8 bytes; "," takes 4. The padding counts
    // from the start of the datagram, which comes to the same while everything before it ends on a
    // multiple of four.
    Osc& text (const std::string& s)
    {
        bytes += s;
        bytes.push_back (0);
        while (bytes.size() % 4 != 0)
            bytes.push_back (0);
        return *this;
    }
    // Writes the low `size` bytes of the value, highest first: 5 in four bytes goes out as 00 00
    // 00 05. Bits above that size are dropped.
    Osc& bigEndian (std::uint64_t value, int size)
    {
        for (int i = size - 1; i >= 0; --i)
            bytes.push_back (static_cast<char> ((value >> (8 * i)) & 0xff));
        return *this;
    }
    Osc& f (float v)
    {
        // The bits are copied, not converted, so a NaN or an infinity reaches the datagram
        // unchanged.
        std::uint32_t b;
        std::memcpy (&b, &v, 4);
        return bigEndian (b, 4);
    }
    Osc& d (double v)
    {
        std::uint64_t b;
        std::memcpy (&b, &v, 8);
        return bigEndian (b, 8);
    }
    // A negative number keeps its two's complement bits: -1 goes out as ff ff ff ff.
    Osc& i (std::int32_t v) { return bigEndian (static_cast<std::uint32_t> (v), 4); }

    // The tags are passed with their leading comma. The result is a copy, so arguments can be
    // chained onto it after the temporary built here is gone.
    static Osc message (const std::string& address, const std::string& tags) { return Osc().text (address).text (tags); }

    // A bundle is a 16 byte head, then each element behind its own 4 byte length. A "/yaw" message
    // with one float is 8 + 4 + 4 = 16 bytes, and 16 + 4 + 16 = 36 once bundled. An element may
    // itself be a bundle, which is how the nested cases are made.
    static std::string bundle (const std::vector<std::string>& elements)
    {
        Osc b;
        // The length is given because the zero belongs to the head: built from the bare literal,
        // the string would stop before it and every later field would sit one byte early.
        b.bytes = std::string ("#bundle\0", 8);
        b.bigEndian (1, 8); // "immediately"
        for (const auto& e : elements)
            b.bigEndian (e.size(), 4).bytes += e;
        return b.bytes;
    }
};

// Keeps what the reader reports, in the order it reports it. The reader is called directly on the
// test's own thread, so the lists need no lock.
struct Heard : HeadTrackerListener
{
    std::vector<float> yaws;
    int recentres = 0;
    void headYawReceived (float degrees) override { yaws.push_back (degrees); }
    void recentreRequested() override { ++recentres; }
};

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The settings file of a home where tracking is on, on this port, on the network or not.
juce::File trackingFileIn (const TemporaryHome& home, int port, bool network)
{
    const auto file = headTrackingFileIn (home);
    // Nothing is said of "invert", which therefore keeps its default.
    writeSettings (file, "enabled=\"1\" port=\"" + juce::String (port) + "\" network=\"" + (network ? "1" : "0") + "\"");
    return file;
}

// The plug-in as a host's format makes it, following the head, or a bare processor as the render
// tool makes it, which follows none; with a source straight ahead.
enum class Head
{
    followed,
    ignored
};
// A followed head reads its settings from the user's folder, so a test writes the file before
// calling this. The processor comes back prepared for 48 kHz and blocks of 512, the size the tests
// then play in.
std::unique_ptr<TessaravineAudioProcessor> straightAhead (Head head)
{
    auto p = head == Head::followed ? makePlugin (true) : std::make_unique<TessaravineAudioProcessor>();
    setReal (*p, ParameterIDs::sourceX, 0.0f);
    setReal (*p, ParameterIDs::sourceY, 0.5f);
    p->prepareToPlay (48000.0, 512);
    return p;
}

// Right over left in dB, over the second half of the buffer.
float rightOverLeftDb (const juce::AudioBuffer<float>& b)
{
    // Whatever happens at the start of a render, before the sound settles, stays out of the
    // measurement. With an odd length the extra sample goes to the second half.
    const int half = b.getNumSamples() / 2;
    const auto rms = [&] (int c) { return b.getRMSLevel (c, half, b.getNumSamples() - half); };
    // Above zero the right ear is louder, below zero the left. Silence has a floor in decibels
    // instead of minus infinity, so two silent channels give 0 and not a NaN.
    return juce::Decibels::gainToDecibels (rms (1)) - juce::Decibels::gainToDecibels (rms (0));
}

// A function rather than a buffer: each render gets fresh input with the same seed, which the
// comparisons to the bit depend on.
const auto mono = [] { return noise (1, 24000, 7); };
} // namespace

// Feeds each datagram straight to the reader, with no socket or thread between, and compares
// everything the listener heard with the table. A case that must be ignored expects no yaw and no
// recentre.
TEST (HeadTrackerMessages, WhatEachTrackerSaysAndWhatIsIgnored)
{
    // The real part comes first and z last: cos 45° and sin 45° are both the square root of a
    // half, so (h, 0, 0, h) is a turn of 90 degrees about the vertical axis. A scale of 3 gives a
    // quaternion of length 3 that must still read as 90.
    const auto quarterTurnLeft = [] (const std::string& address, float scale) {
        const float h = std::sqrt (0.5f) * scale;
        return Osc::message (address, ",ffff").f (h).f (0).f (0).f (h).bytes;
    };
    // Nesting has a limit somewhere from three levels, which must be read, to eight, since nine
    // must be dropped. Each level adds 20 bytes to the 16 of the message, so nine deep is 196
    // bytes.
    std::string deep = Osc::message ("/yaw", ",f").f (5).bytes;
    for (int i = 0; i < 9; ++i)
        deep = Osc::bundle ({ deep });
    std::string three = Osc::message ("/yaw", ",f").f (5).bytes;
    for (int i = 0; i < 3; ++i)
        three = Osc::bundle ({ three });

    struct Case
    {
        const char* what;
        std::string bytes;
        // In degrees, in the order they must be heard; empty when the datagram must not move the
        // head.
        std::vector<float> yaws;
        int recentres;
    };
    // The element that runs past the end is cut at byte 24: 16 of head, 4 of length, and 4 of the
    // message. Four more bytes follow, so the length promises 16 where 8 remain. In the garbage
    // case the second length is 0x7ffffff0 with nothing behind it, and the element before it must
    // still count. The yaw of 400 comes back as 400 - 360 = 40.
    const Case cases[] = {
        { "/ypr in floats", Osc::message ("/ypr", ",fff").f (90).f (10).f (-5).bytes, { 90.0f }, 0 },
        { "/yaw in a double", Osc::message ("/yaw", ",d").d (-45.5).bytes, { -45.5f }, 0 },
        { "/yaw in an int", Osc::message ("/yaw", ",i").i (30).bytes, { 30.0f }, 0 },
        { "under the scene rotator's prefix", Osc::message ("/SceneRotator/ypr", ",fff").f (-20).f (0).f (0).bytes, { -20.0f }, 0 },
        { "a quaternion", quarterTurnLeft ("/quaternion", 1.0f), { 90.0f }, 0 },
        { "quaternions, not normalised", quarterTurnLeft ("/quaternions", 3.0f), { 90.0f }, 0 },
        { "the scene rotator's quaternions", quarterTurnLeft ("/SceneRotator/quaternions", 1.0f), { 90.0f }, 0 },
        { "a yaw past a turn", Osc::message ("/yaw", ",f").f (400).bytes, { 40.0f }, 0 },
        { "arguments beyond those used", Osc::message ("/yaw", ",fsi").f (7).text ("x").i (1).bytes, { 7.0f }, 0 },
        { "recentre", Osc::message ("/tessaravine/recentre", ",").bytes, {}, 1 },
        { "a bundle of two, in order",
          Osc::bundle ({ Osc::message ("/yaw", ",f").f (1).bytes, Osc::message ("/ypr", ",fff").f (2).f (0).f (0).bytes }),
          { 1.0f, 2.0f }, 0 },
        { "bundles three deep", three, { 5.0f }, 0 },
        { "bundles nine deep", deep, {}, 0 },
        { "too few arguments", Osc::message ("/ypr", ",ff").f (90).f (0).bytes, {}, 0 },
        { "a string where a number goes", Osc::message ("/yaw", ",s").text ("90").bytes, {}, 0 },
        { "not a number", Osc::message ("/yaw", ",f").f (notANumber).bytes, {}, 0 },
        { "infinite", Osc::message ("/ypr", ",fff").f (inf).f (0).f (0).bytes, {}, 0 },
        { "a quaternion of no length", Osc::message ("/quaternion", ",ffff").f (0).f (0).f (0).f (0).bytes, {}, 0 },
        { "another address", Osc::message ("/Yaw", ",f").f (10).bytes, {}, 0 },
        { "a prefix alone", Osc::message ("/SceneRotator", ",f").f (10).bytes, {}, 0 },
        { "arguments cut short", Osc::message ("/ypr", ",fff").f (1).f (2).bytes, {}, 0 },
        { "an address without its end", std::string ("/yaw"), {}, 0 },
        { "a length not a multiple of four", Osc::message ("/yaw", ",f").f (3).bytes + "x", {}, 0 },
        { "a bundle element running past the end",
          Osc::bundle ({ Osc::message ("/yaw", ",f").f (3).bytes }).substr (0, 24) + std::string ("\0\0\0\x40", 4), {}, 0 },
        { "a bundle whose second element is garbage",
          Osc::bundle ({ Osc::message ("/yaw", ",f").f (3).bytes }) + std::string ("\x7f\xff\xff\xf0", 4), { 3.0f }, 0 },
        { "oversized", Osc::message ("/yaw", ",f").f (3).bytes + std::string (largestHeadTrackerDatagram, '\0'), {}, 0 },
        { "nothing", std::string(), {}, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Heard heard;
        readHeadTrackerDatagram (c.bytes.data(), c.bytes.size(), heard);
        // Checked with ASSERT because the loop below indexes both lists by the expected count;
        // with fewer yaws heard it would read past the end.
        ASSERT_EQ (heard.yaws.size(), c.yaws.size());
        // A small tolerance, since the yaw of a quaternion is computed from rounded floats.
        for (size_t i = 0; i < c.yaws.size(); ++i)
            EXPECT_NEAR (heard.yaws[i], c.yaws[i], 1.0e-4f);
        EXPECT_EQ (heard.recentres, c.recentres);
    }
}

// Runs the whole path: a datagram over loopback, the tracker, then the level difference between
// the ears in the processor's output.
TEST (HeadTracking, ATurnedHeadMovesTheSourceAsTheReadmeSays)
{
    // A head turned 90 degrees to the left hears a source straight ahead on its right.
    struct Case
    {
        const char* what;
        std::function<bool (juce::OSCSender&)> send;
        // Written to the settings file as "invert"; the same datagram must then turn the head the
        // other way.
        bool inverted;
    };
    const float h = std::sqrt (0.5f);
    const Case cases[] = {
        { "/ypr", [] (juce::OSCSender& s) { return s.send ("/ypr", 90.0f, 0.0f, 0.0f); }, false },
        { "a quaternion", [h] (juce::OSCSender& s) { return s.send ("/quaternion", h, 0.0f, 0.0f, h); }, false },
        { "a bundle",
          [] (juce::OSCSender& s) {
              juce::OSCBundle bundle;
              bundle.addElement (juce::OSCMessage ("/SceneRotator/yaw", 90.0f));
              return s.send (bundle);
          },
          false },
        { "/ypr, inverted", [] (juce::OSCSender& s) { return s.send ("/ypr", 90.0f, 0.0f, 0.0f); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Declared before the processor so that it is destroyed after it: the folder with the
        // settings outlives the instance that uses them.
        TemporaryHome home;
        // The port has to be known before the instance is made, because the instance learns it
        // from the settings file.
        const int port = freeUdpPort();
        writeSettings (headTrackingFileIn (home), "enabled=\"1\" port=\"" + juce::String (port) + "\" invert=\""
                                                      + (c.inverted ? "1" : "0") + "\"");
        auto p = straightAhead (Head::followed);
        ASSERT_NE (servicesOf (*p).getHeadTracker(), nullptr);

        // Nothing has been sent yet, so the source is still straight ahead and both ears should be
        // level to within half a decibel.
        const auto before = rightOverLeftDb (processInBlocks (*p, mono(), 512));
        EXPECT_NEAR (before, 0.0f, 0.5f);

        juce::OSCSender sender;
        ASSERT_TRUE (sender.connect ("127.0.0.1", port));
        ASSERT_TRUE (c.send (sender));
        // Datagrams arrive on their own time. Without this wait the render could start before the
        // head has turned. The yaw the tracker gives already includes the inversion, hence -90 for
        // the inverted case.
        ASSERT_TRUE (waitForYaw (*servicesOf (*p).getHeadTracker(), c.inverted ? -90.0f : 90.0f));

        // Played at the pace of the clock: a render that runs faster is taken for an offline one
        // and does not follow the head.
        const auto after = rightOverLeftDb (playLive (*p, mono(), 512));
        std::cout << c.what << ": right over left " << before << " dB facing the source, " << after << " dB turned" << std::endl;
        // Inverted, the head has turned right and the source is heard on the left, so the same 4
        // dB margin applies with its sign changed.
        if (c.inverted)
            EXPECT_LT (after, -4.0f);
        else
            EXPECT_GT (after, 4.0f);
    }
}

TEST (HeadTracking, NothingReachesTheMixUnlessAHeadIsTrackedLive)
{
    // Against a processor that never follows a head: tracking off, on with nothing received, an
    // offline render while a tracker turns, and one whose host never says it renders offline but
    // runs faster than the clock, all to the bit.
    struct Case
    {
        const char* what;
        bool enabled;
        bool send;
        // What the host declares through setNonRealtime, apart from `live`, which is how fast the
        // blocks are really played. The last case sets both to false: a render that is offline in
        // fact but not in name.
        bool offline;
        bool live;
    };
    const Case cases[] = {
        { "tracking off, a tracker sending", false, true, false, true },
        { "tracking on, nothing received", true, false, false, true },
        { "an offline render, a tracker sending", true, true, true, true },
        { "an offline render the host does not declare, a tracker sending", true, true, false, false },
    };

    // Pacing changes nothing for a processor that follows no head.
    const auto asFastAsItGoes = [] (TessaravineAudioProcessor& p) {
        // Just over half a second of silence is pushed through first, at full speed, and its
        // output dropped. The processor can then have noticed that it outruns the clock before the
        // noise that is compared begins.
        juce::AudioBuffer<float> silence (1, 24000 + 512);
        silence.clear();
        processInBlocks (p, silence, 512);
        return processInBlocks (p, mono(), 512);
    };
    // One reference serves all the cases. The temporary processor lives until the end of the whole
    // expression, so it is still there while it renders.
    const auto reference = asFastAsItGoes (*straightAhead (Head::ignored));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryHome home;
        const int port = freeUdpPort();
        writeSettings (headTrackingFileIn (home), juce::String ("enabled=\"") + (c.enabled ? "1" : "0") + "\" port=\"" + juce::String (port) + "\"");
        auto p = straightAhead (Head::followed);
        p->setNonRealtime (c.offline);
        if (c.send)
        {
            juce::OSCSender sender;
            ASSERT_TRUE (sender.connect ("127.0.0.1", port));
            ASSERT_TRUE (sender.send ("/ypr", 60.0f, 0.0f, 0.0f));
            // With tracking on, the wait proves that the yaw arrived, so an identical render means
            // it was kept out of the mix and was not merely late. With tracking off there is no
            // yaw to wait for, and the datagram is given 200 ms instead.
            if (c.enabled)
                ASSERT_TRUE (waitForYaw (*servicesOf (*p).getHeadTracker(), 60.0f));
            else
                pumpMessages (200);
        }
        EXPECT_TRUE (identical (c.live ? playLive (*p, mono(), 512) : asFastAsItGoes (*p), reference));
    }
}

TEST (HeadTracking, EveryInstanceInTheProcessFollowsTheOneHead)
{
    TemporaryHome home;
    const int port = freeUdpPort();
    writeSettings (headTrackingFileIn (home), "enabled=\"1\" port=\"" + juce::String (port) + "\"");
    auto first = straightAhead (Head::followed);
    auto second = straightAhead (Head::followed);
    // The same pointer, not just equal settings: one tracker listens for the whole process. That
    // is why a single datagram, awaited on the first instance alone, turns both.
    ASSERT_EQ (servicesOf (*first).getHeadTracker(), servicesOf (*second).getHeadTracker());

    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", port));
    ASSERT_TRUE (sender.send ("/yaw", -90.0f));
    ASSERT_TRUE (waitForYaw (*servicesOf (*first).getHeadTracker(), -90.0f));
    // A yaw of -90 is a head turned right, so the source moves to the left ear and the difference
    // falls below zero.
    EXPECT_LT (rightOverLeftDb (playLive (*first, mono(), 512)), -4.0f);
    EXPECT_LT (rightOverLeftDb (playLive (*second, mono(), 512)), -4.0f);

    // The head is in neither instance's parameters nor saved state.
    const auto untracked = straightAhead (Head::ignored);
    EXPECT_EQ (realValue (*first, ParameterIDs::listenerDirection), 0.0f);
    EXPECT_EQ (savedState (*first), savedState (*untracked));
}

TEST (HeadTracking, APortHeldElsewhereIsReportedAndTheSoundGoesOn)
{
    TemporaryHome home;
    juce::DatagramSocket holder (false);
    // Set before binding, so that this socket holds the port alone and the tracker's own attempt
    // has to fail.
    holder.setEnablePortReuse (false);
    // Port 0 lets the system choose one that is free; getBoundPort then tells which.
    ASSERT_TRUE (holder.bindToPort (0));
    const int port = holder.getBoundPort();
    writeSettings (headTrackingFileIn (home), "enabled=\"1\" port=\"" + juce::String (port) + "\"");

    auto p = straightAhead (Head::followed);
    EXPECT_EQ (servicesOf (*p).getHeadTracker()->getState(), HeadTracker::State::portUnavailable);
    EXPECT_TRUE (servicesOf (*p).getHeadTracker()->describeStatus().startsWith ("Port " + juce::String (port) + " is in use"));
    // Neither processor has a head to follow, so the pace does not matter and the outputs must
    // match to the bit.
    const auto reference = processInBlocks (*straightAhead (Head::ignored), mono(), 512);
    EXPECT_TRUE (identical (processInBlocks (*p, mono(), 512), reference));

    // Another host's process with the same settings, while this one holds the port.
    holder.shutdown();
    // Starts from the present settings and changes the port alone, so tracking stays enabled.
    auto settings = servicesOf (*p).getHeadTracker()->getSettings();
    settings.port = freeUdpPort();
    servicesOf (*p).getHeadTracker()->setSettings (settings);
    // Waiting means that the port is open and nothing has come in yet. It must be ours before the
    // probe starts, or the probe would find it free.
    ASSERT_EQ (servicesOf (*p).getHeadTracker()->getState(), HeadTracker::State::waiting);

    juce::ChildProcess other;
    ASSERT_TRUE (other.start (juce::StringArray { TESSARAVINE_HEAD_TRACKING_PROBE }));
    // Returns once the probe has finished its output, so the exit code is asked for after that.
    const auto said = other.readAllProcessOutput();
    EXPECT_EQ (other.getExitCode(), 0u) << said;
    EXPECT_TRUE (said.contains ("Port " + juce::String (settings.port) + " is in use by another program")) << said;
}

TEST (HeadTracking, APortAnotherHostHeldIsTakenUpOnceItIsFree)
{
    TemporaryHome home;
    const int port = freeUdpPort();
    writeSettings (headTrackingFileIn (home), "enabled=\"1\" port=\"" + juce::String (port) + "\"");

    // Another host's process holds the port for two seconds, then ends.
    juce::ChildProcess other;
    ASSERT_TRUE (other.start (juce::StringArray { TESSARAVINE_HEAD_TRACKING_PROBE, "2" }));
    // The other process needs a moment to take the port. Each try binds a socket of its own:
    // failure means the port is now held, and success is undone when the socket goes at the end of
    // the try. Making the instance any earlier could let it get the port first.
    ASSERT_TRUE (pumpUntil ([&] {
        juce::DatagramSocket probe (false);
        probe.setEnablePortReuse (false);
        return ! probe.bindToPort (port, "127.0.0.1");
    }, 5000));
    auto p = straightAhead (Head::followed);
    auto* tracker = servicesOf (*p).getHeadTracker();
    ASSERT_EQ (tracker->getState(), HeadTracker::State::portUnavailable);
    EXPECT_TRUE (tracker->describeStatus().startsWith ("Port " + juce::String (port) + " is in use by another program"));

    ASSERT_TRUE (other.waitForProcessToFinish (10000));
    const auto ended = juce::Time::getMillisecondCounter();
    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", port));
    // Sent again on every try, because a datagram that arrives while nobody has the port open is
    // lost. Only one sent after the tracker has taken the port can move the head.
    EXPECT_TRUE (pumpUntil ([&] {
        sender.send ("/yaw", 40.0f);
        return std::abs (tracker->getYawDegrees() - 40.0f) < 1.0e-3f;
    }, 3000));
    std::cout << "head followed " << (juce::Time::getMillisecondCounter() - ended) << " ms after the other host ended" << std::endl;
    EXPECT_TRUE (tracker->describeStatus().startsWith ("Receiving on port " + juce::String (port)));
}

// Ports under 1024 are the administrator's on Linux: the window says so, not that another program
// has it. Run as another host's process without the right to such ports (as root, with the right
// dropped), since the test itself may run as root.
TEST (HeadTracking, APortTheSystemKeepsIsReportedAsSuch)
{
    TemporaryHome home;
    writeSettings (headTrackingFileIn (home), "enabled=\"1\" port=\"7\"");
    juce::StringArray command { TESSARAVINE_HEAD_TRACKING_PROBE };
    // Root may open low ports, so the probe is started with that right removed from both the
    // inheritable and the bounding set. It then cannot regain it when it is executed.
    if (geteuid() == 0)
    {
        if (! juce::File ("/usr/bin/setpriv").existsAsFile())
            GTEST_SKIP() << "running as root without setpriv to drop the right to low ports";
        command = { "/usr/bin/setpriv", "--inh-caps=-net_bind_service", "--bounding-set=-net_bind_service",
                    TESSARAVINE_HEAD_TRACKING_PROBE };
    }
    juce::ChildProcess other;
    ASSERT_TRUE (other.start (command));
    const auto said = other.readAllProcessOutput();
    EXPECT_TRUE (said.contains ("Port 7 may only be opened by the system's administrator; choose a port from 1024 up")) << said;
}

TEST (HeadTracking, RecentreMakesThePresentDirectionStraightAhead)
{
    TemporaryHome home;
    const int port = freeUdpPort();
    writeSettings (headTrackingFileIn (home), "enabled=\"1\" port=\"" + juce::String (port) + "\"");
    // A tracker alone, with no processor: only the yaw it reports matters here.
    HeadTracker tracker (headTrackingFileIn (home));
    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", port));

    ASSERT_TRUE (sender.send ("/ypr", 30.0f, 0.0f, 0.0f));
    // Seen before the recentre is sent: a wait for 0 proves something only when the yaw was not 0
    // already.
    ASSERT_TRUE (waitForYaw (tracker, 30.0f));
    ASSERT_TRUE (sender.send ("/tessaravine/recentre"));
    ASSERT_TRUE (waitForYaw (tracker, 0.0f));
    // Recentring at 30 made that the zero, so 40 reads as 40 - 30 = 10.
    ASSERT_TRUE (sender.send ("/ypr", 40.0f, 0.0f, 0.0f));
    EXPECT_TRUE (waitForYaw (tracker, 10.0f));

    // From the window, and across the back of the head.
    ASSERT_TRUE (sender.send ("/yaw", 170.0f));
    // Still measured from the first centre: 170 - 30 = 140.
    ASSERT_TRUE (waitForYaw (tracker, 140.0f));
    tracker.recentre();
    // The centre is now 170, and -170 - 170 = -340, which is 20 once brought back within a turn.
    // Without that wrap, a head crossing the back would jump almost a full turn.
    ASSERT_TRUE (sender.send ("/yaw", -170.0f));
    EXPECT_TRUE (waitForYaw (tracker, 20.0f));
}

TEST (HeadTracking, AFloodOfDatagramsLeavesTheReceiverListening)
{
    TemporaryHome home;
    const int port = freeUdpPort();
    writeSettings (headTrackingFileIn (home), "enabled=\"1\" port=\"" + juce::String (port) + "\"");
    HeadTracker tracker (headTrackingFileIn (home));

    juce::DatagramSocket flood (false);
    // Four datagrams that must change nothing and one good one, sent in turn: 10000 writes make
    // 2000 of each. The system may drop many of them in such a burst, so the results of the writes
    // are not checked.
    const std::string hostile[] = {
        Osc::message ("/ypr", ",fff").f (1).f (2).bytes,
        Osc::message ("/yaw", ",f").f (notANumber).bytes,
        std::string (4096, '#'),
        Osc::bundle ({ Osc::message ("/quaternion", ",ffff").f (0).f (0).f (0).f (0).bytes }),
        Osc::message ("/yaw", ",f").f (33).bytes,
    };
    for (int i = 0; i < 10000; ++i)
    {
        const auto& bytes = hostile[static_cast<size_t> (i) % std::size (hostile)];
        flood.write ("127.0.0.1", port, bytes.data(), static_cast<int> (bytes.size()));
    }
    EXPECT_TRUE (waitForYaw (tracker, 33.0f));

    // A yaw the flood never held, so reaching it shows that the receiver still listens afterwards.
    // It is repeated because a full queue may swallow the first ones.
    const auto last = Osc::message ("/yaw", ",f").f (12.5f).bytes;
    EXPECT_TRUE (pumpUntil ([&] {
        flood.write ("127.0.0.1", port, last.data(), static_cast<int> (last.size()));
        return std::abs (tracker.getYawDegrees() - 12.5f) < 1.0e-3f;
    }, 3000));
}

TEST (HeadTracking, NotOnTheNetworkUnlessTheUserSaysSo)
{
    // Stays null unless an IPv4 address other than the local one is found; with several, the last
    // is used.
    juce::IPAddress outside;
    for (const auto& address : juce::IPAddress::getAllAddresses())
        if (address != juce::IPAddress::local() && ! address.isIPv6)
            outside = address;
    if (outside.isNull())
        GTEST_SKIP() << "this machine has no address but loopback";

    for (const bool network : { false, true })
    {
        SCOPED_TRACE (network ? "network" : "loopback only");
        TemporaryHome home;
        const int port = freeUdpPort();
        HeadTracker tracker (trackingFileIn (home, port, network));
        juce::OSCSender sender;
        ASSERT_TRUE (sender.connect (outside.toString(), port));
        ASSERT_TRUE (sender.send ("/yaw", 25.0f));
        // Both rounds send the same way, as UDP does not tell whether anyone received it. On
        // loopback only, the wait must run out and return false, which equals `network`.
        EXPECT_EQ (waitForYaw (tracker, 25.0f), network);
    }
}

// A tracker on this computer told to send to "localhost" may send to 127.0.0.1 or to ::1, as
// the system resolves the name: either reaches the receiver, on loopback alone and on the network.
TEST (HeadTracking, EitherLoopbackReachesTheTrackerAsLocalhostMay)
{
    // Sends the yaw to every address the name resolves to, and is true if at least one took the
    // whole datagram. A name with two addresses therefore delivers the same yaw twice, which
    // changes nothing.
    const auto sendTo = [] (const char* host, int port, float yaw) {
        // The empty hints leave the address family open, so both IPv4 and IPv6 results come back.
        addrinfo hints {}, *found = nullptr;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = AI_NUMERICSERV;
        if (getaddrinfo (host, std::to_string (port).c_str(), &hints, &found) != 0)
            return false;
        const auto bytes = Osc::message ("/yaw", ",f").f (yaw).bytes;
        bool sent = false;
        for (auto* a = found; a != nullptr; a = a->ai_next)
        {
            // A family this machine cannot open is passed over, not counted as a failure, since
            // the other may still work.
            const auto s = socket (a->ai_family, SOCK_DGRAM, 0);
            if (s < 0)
                continue;
            // `|| sent` comes last so that sendto runs for every address; the other way round, the
            // first success would skip the rest.
            sent = sendto (s, bytes.data(), bytes.size(), 0, a->ai_addr, a->ai_addrlen) == static_cast<ssize_t> (bytes.size()) || sent;
            close (s);
        }
        freeaddrinfo (found);
        return sent;
    };
    // Tried by binding, since a machine may open IPv6 sockets and still have no loopback address
    // for them. The port is left at zero, so the system picks one and no clash can spoil the
    // answer. Evaluated once, here, to a bool.
    const auto hasIpv6Loopback = [] {
        const auto s = socket (AF_INET6, SOCK_DGRAM, 0);
        if (s < 0)
            return false;
        sockaddr_in6 a {};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        const auto bound = bind (s, reinterpret_cast<sockaddr*> (&a), sizeof a) == 0;
        close (s);
        return bound;
    }();

    for (const bool network : { false, true })
    {
        SCOPED_TRACE (network ? "network" : "loopback only");
        TemporaryHome home;
        const int port = freeUdpPort();
        HeadTracker tracker (trackingFileIn (home, port, network));
        ASSERT_EQ (tracker.getState(), HeadTracker::State::waiting);

        // Each send has a yaw of its own, 20, 30 and 40, so no wait can be satisfied by the
        // datagram before it.
        ASSERT_TRUE (sendTo ("127.0.0.1", port, 20.0f));
        EXPECT_TRUE (waitForYaw (tracker, 20.0f));
        if (hasIpv6Loopback)
        {
            ASSERT_TRUE (sendTo ("::1", port, 30.0f));
            EXPECT_TRUE (waitForYaw (tracker, 30.0f));
        }
        else
            std::cout << "this machine has no IPv6 loopback: ::1 not tried" << std::endl;
        ASSERT_TRUE (sendTo ("localhost", port, 40.0f));
        EXPECT_TRUE (waitForYaw (tracker, 40.0f));
    }
}

TEST (HeadTrackingFile, WhatAUserFolderMayHold)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> make;
        // Whether reading must end without a problem. A missing file, or one with values out of
        // range, still counts as readable: the values fall back to their defaults, as a port of
        // 70000 does, being above 65535. Only a file that is not a settings file gives a problem.
        bool readable;
        HeadTrackingSettings expected;
    };
    const HeadTrackingSettings defaults;
    std::vector<Case> cases = {
        { "missing", [] (const juce::File&) {}, true, defaults },
        { "all four set", writing ("<HeadTracking enabled=\"0\" port=\"9123\" network=\"1\" invert=\"1\"/>"), true,
          { false, 9123, true, true } },
        { "values that are not ours",
          writing ("<HeadTracking enabled=\"yes\" port=\"70000\" network=\"2\" invert=\"-1\"/>"), true, defaults },
        { "a port that is not a number", writing ("<HeadTracking port=\"9000; rm\"/>"), true, defaults },
        { "port 0", writing ("<HeadTracking port=\"0\"/>"), true, defaults },
        { "the presets' root", writing ("<TessaravinePresets enabled=\"1\"/>"), false, defaults },
    };
    // Files of the kinds every reader must refuse, made with this reader's root name; each must
    // yield the defaults and a problem.
    for (const auto& hostile : hostileXmlFiles ("HeadTracking"))
        cases.push_back ({ hostile.what, hostile.make, false, defaults });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryHome home;
        const auto file = headTrackingFileIn (home);
        c.make (file);
        // Read as only a regular file is read: a FIFO would hang a plain read.
        const auto contentsNow = [&] { return readRegularFile (file, 1 << 20); };
        // Taken before the first read, so that a change made by reading or by the tracker below
        // would show.
        const auto before = contentsNow();

        const auto read = readHeadTrackingFile (file);
        EXPECT_TRUE (read.settings == c.expected);
        EXPECT_EQ (read.problem.isEmpty(), c.readable) << read.problem;

        // An instance comes and goes: nothing is written.
        {
            // In a block of its own, so that the tracker is destroyed, and anything it would write
            // on the way out is written, before the file is looked at again.
            HeadTracker tracker (file);
            EXPECT_EQ (tracker.getSettings(), c.expected);
        }
        const auto after = contentsNow();
        EXPECT_EQ (after.problem, before.problem);
        // (JUCE compares two empty blocks through a null pointer.)
        EXPECT_TRUE (after.bytes.getSize() == before.bytes.getSize() && (before.bytes.isEmpty() || after.bytes == before.bytes));
    }
}

TEST (HeadTrackingFile, AChangeIsWrittenOrShownAndNeverOverAFileThatCannotBeRead)
{
    TemporaryHome home;
    const auto file = headTrackingFileIn (home);
    {
        HeadTracker tracker (file);
        tracker.setSettings ({ false, 9001, false, true });
        // Holds straight after setSettings, with no messages pumped: a change that can be written
        // is not left to a retry.
        EXPECT_FALSE (tracker.hasUnsavedSettings());
    }
    // Compared as text, so the order of the attributes matters too. The last one was not among the
    // settings given and is written with its default.
    EXPECT_TRUE (file.loadFileAsString().contains ("<HeadTracking enabled=\"0\" port=\"9001\" network=\"0\" invert=\"1\" checkForUpdates=\"1\"/>"));

    // Cut off before the closing "/>", so it does not parse, while its port differs from both the
    // one saved above and the one set below.
    const juce::String broken ("<HeadTracking enabled=\"1\" port=\"9002\"");
    file.replaceWithText (broken);
    HeadTracker tracker (file);
    tracker.setSettings ({ false, 9003, false, false });
    EXPECT_TRUE (tracker.hasUnsavedSettings());
    EXPECT_TRUE (tracker.describeStatus().contains ("Not saved: " + file.getFullPathName() + " is not a well-formed settings file"))
        << tracker.describeStatus();
    // Retried, with no window open: never over the file that cannot be read...
    juce::Thread::sleep (3 * RetriedWrite::intervalMilliseconds);
    // Three intervals have passed, time enough for retries to come due, and the user's broken text
    // must still be there to the letter.
    EXPECT_EQ (file.loadFileAsString(), broken);

    // ... and written once it is moved aside.
    ASSERT_TRUE (file.moveFileTo (file.getSiblingFile ("HeadTracking.old")));
    // Pumps messages while it waits, so that work handed to the message thread can run. Four
    // intervals leave room for a retry to come due after the move.
    EXPECT_TRUE (pumpUntil ([&] { return ! tracker.hasUnsavedSettings(); }, 4 * RetriedWrite::intervalMilliseconds));
    // The change held all this time is the one written, not the defaults or the port in the file
    // moved aside.
    EXPECT_EQ (readHeadTrackingFile (file).settings.port, 9003);
}
