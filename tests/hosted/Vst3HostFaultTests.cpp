// The VST3 as careless hosts, damaged projects and unlucky users drive it: values that are not
// numbers from every side, states at odd places in a stream, two threads in one instance, a
// deactivation between plays, rates far off the usual. None may crash it, silence it for good or
// put a value that is not a number into the sound or the saved project.
#include "HostedPlugin.h"
#include "harness/RawVst3Host.h"
#include "harness/RepeatableNoise.h"
#include "support/StereoChecks.h"

#include <cmath>
#include <cstring>
#include <regex>
#include <thread>

namespace
{
using namespace rawvst3;
using Steinberg::int32;

constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr Steinberg::Vst::ParamID hostBypass = 0x62797073;

// The plug-in's parameters as the chunk names them and as the host lists them.
struct Named
{
    const char* id;
    const char* title;
};
constexpr Named parameters[] = { { "sourceX", "Source X" },       { "sourceY", "Source Y" },
                                 { "sourceDirection", "Source Direction" }, { "listenerDirection", "Listener Direction" },
                                 { "blur", "Surface Blur" },      { "output", "Output" },
                                 { "mix", "Mix" },                { "bypass", "Bypass" } };

struct Session
{
    Module module { hosted::moduleBinary().getFullPathName().toStdString() };
    HostApplication host;

    // An instance set up and started as a host starts one.
    std::unique_ptr<Plugin> started()
    {
        auto plugin = std::make_unique<Plugin> (module, host);
        plugin->setup (rate, block);
        plugin->start();
        return plugin;
    }
};

struct Block
{
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);
    RepeatableNoise noise { 3 };

    // One block of noise through the plug-in; whether every sample that came out is finite.
    bool process (Plugin& plugin, ParameterChanges* changes = nullptr, Steinberg::Vst::ProcessContext* context = nullptr)
    {
        for (int i = 0; i < block; ++i)
            left[static_cast<size_t> (i)] = right[static_cast<size_t> (i)] = noise.next();
        float* io[] = { left.data(), right.data() };
        plugin.process (io, io, block, changes, Steinberg::Vst::kSample32, context);
        return allFinite();
    }
    bool allFinite() const { return testing_support::allFinite (left, right); }
    float peak() const { return testing_support::peakOf (left, right); }
};

std::string textOf (const std::vector<char>& state)
{
    return std::string (state.begin(), state.end());
}

// The state with one parameter's saved value replaced by `value`, its length field made to fit.
std::vector<char> withSavedValue (const std::vector<char>& state, const std::string& id, const std::string& value)
{
    const auto text = textOf (state);
    std::smatch found;
    const std::regex entry ("id=\"" + id + "\" value=\"[^\"]*\"");
    EXPECT_TRUE (std::regex_search (text, found, entry)) << id;
    const auto replaced = text.substr (0, static_cast<size_t> (found.position (0))) + "id=\"" + id + "\" value=\"" + value
                        + "\"" + text.substr (static_cast<size_t> (found.position (0) + found.length (0)));
    std::vector<char> bytes (replaced.begin(), replaced.end());
    uint32_t length = 0;
    std::memcpy (&length, bytes.data() + 4, sizeof length);
    length += static_cast<uint32_t> (static_cast<int64_t> (replaced.size()) - static_cast<int64_t> (text.size()));
    std::memcpy (bytes.data() + 4, &length, sizeof length);
    return bytes;
}

// Every value the controller reports is a finite number in 0..1, and the saved state holds none
// that is not a number.
void expectOnlyFiniteValues (Plugin& plugin)
{
    for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info {};
        plugin.controller->getParameterInfo (i, info);
        const auto value = plugin.controller->getParamNormalized (info.id);
        EXPECT_TRUE (std::isfinite (value) && value >= 0.0 && value <= 1.0) << toUtf8 (info.title) << " " << value;
    }
    const auto saved = textOf (plugin.getState());
    for (const auto* word : { "nan", "inf" })
        EXPECT_EQ (saved.find (word), std::string::npos) << saved;
}

Steinberg::Vst::ProcessContext playing()
{
    Steinberg::Vst::ProcessContext context {};
    context.state = Steinberg::Vst::ProcessContext::kPlaying;
    context.sampleRate = rate;
    return context;
}
} // namespace

TEST (Vst3HostFaults, ValuesThatAreNotNumbersNeverReachTheSoundOrTheProject)
{
    Session session;

    // In a saved project: the entry is taken as missing, and its parameter returns to its default.
    for (const auto& p : parameters)
        for (const auto* value : { "nan", "-nan", "inf", "-inf", "1e999", "1e30", "-1e30" })
        {
            SCOPED_TRACE (std::string (p.id) + " = " + value);
            auto plugin = session.started();
            const auto damaged = withSavedValue (plugin->getState(), p.id, value);
            EXPECT_EQ (plugin->setState (damaged), Steinberg::kResultOk);
            Block audio;
            for (int b = 0; b < 8; ++b)
                ASSERT_TRUE (audio.process (*plugin));
            expectOnlyFiniteValues (*plugin);
            plugin->stop();
        }

    // Typed into the host's field, or set as a normalised value: refused, the value stays.
    for (const auto& p : parameters)
    {
        SCOPED_TRACE (p.title);
        auto plugin = session.started();
        const auto id = plugin->idOf (p.title);
        const auto before = plugin->controller->getParamNormalized (id);
        for (const auto* typed : { u"nan", u"NaN", u"inf", u"-inf", u"1e999" })
        {
            Steinberg::Vst::String128 text {};
            std::memcpy (text, typed, std::char_traits<char16_t>::length (typed) * sizeof (char16_t));
            Steinberg::Vst::ParamValue value = 0.25;
            const auto answer = plugin->controller->getParamValueByString (id, text, value);
            EXPECT_TRUE (answer != Steinberg::kResultOk || std::isfinite (value)) << value;
            if (answer == Steinberg::kResultOk)
                plugin->controller->setParamNormalized (id, value);
        }
        Steinberg::Vst::String128 huge {};
        std::memcpy (huge, u"1e30", 8);
        Steinberg::Vst::ParamValue value = 0.0;
        ASSERT_EQ (plugin->controller->getParamValueByString (id, huge, value), Steinberg::kResultOk);
        EXPECT_TRUE (value >= 0.0 && value <= 1.0) << value;

        plugin->controller->setParamNormalized (id, before);
        for (const auto bad : { std::nan (""), HUGE_VAL, -HUGE_VAL })
            EXPECT_NE (plugin->controller->setParamNormalized (id, bad), Steinberg::kResultOk);
        EXPECT_EQ (plugin->controller->getParamNormalized (id), before);
        Steinberg::Vst::String128 shown {};
        EXPECT_NE (plugin->controller->getParamStringByValue (id, std::nan (""), shown), Steinberg::kResultOk);

        Block audio;
        for (int b = 0; b < 8; ++b)
            ASSERT_TRUE (audio.process (*plugin));
        expectOnlyFiniteValues (*plugin);
        plugin->stop();
    }
}

TEST (Vst3HostFaults, TwoThreadsInOneInstanceLeaveItFiniteWithinABlock)
{
    // A host fault, but one that happens: two threads process one instance at once. The output
    // that follows, once the host calls it properly again, is finite within a block.
    Session session;
    const auto started = session.started();
    auto& plugin = *started;
    const auto sourceX = plugin.idOf ("Source X");
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<bool> go { false };
        const auto hammer = [&] (int start) {
            Block audio;
            audio.noise = RepeatableNoise { static_cast<uint32_t> (start) };
            while (! go.load())
                std::this_thread::yield();
            for (int b = 0; b < 200; ++b)
            {
                ParameterChanges moving;
                moving.add (sourceX, { { 0, (b % 10) / 10.0 }, { block - 1, ((b + 5) % 10) / 10.0 } });
                audio.process (plugin, &moving);
            }
        };
        std::thread one (hammer, 1), two (hammer, 2);
        go = true;
        one.join();
        two.join();

        Block audio;
        audio.process (plugin);
        for (int b = 0; b < 4; ++b)
            ASSERT_TRUE (audio.process (plugin)) << "round " << round << ", block " << b;
        EXPECT_GT (audio.peak(), 0.0f);
    }
    plugin.stop();
}

TEST (Vst3HostFaults, AValueSetAfterTheHostStoppedPlayingIsKept)
{
    Session session;
    const auto started = session.started();
    auto& plugin = *started;
    auto context = playing();
    Block audio;
    audio.process (plugin, nullptr, &context);

    const auto mix = plugin.idOf ("Mix");
    for (const auto stop : { 0, 1 })
    {
        // Stopped by deactivating, or by stopping processing alone.
        if (stop == 0)
            plugin.stop();
        else
        {
            plugin.start();
            audio.process (plugin, nullptr, &context);
            plugin.processor->setProcessing (false);
        }
        const auto wanted = stop == 0 ? 0.3 : 0.6;
        EXPECT_EQ (plugin.controller->setParamNormalized (mix, wanted), Steinberg::kResultOk);
        EXPECT_NEAR (plugin.controller->getParamNormalized (mix), wanted, 1e-6);
        const auto saved = textOf (plugin.getState());
        std::smatch found;
        ASSERT_TRUE (std::regex_search (saved, found, std::regex ("\"mix\" value=\"([^\"]*)\"")));
        EXPECT_NEAR (std::stod (found[1].str()), wanted, 1e-6);
    }
}

TEST (Vst3HostFaults, AStateIsReadFromWhereTheStreamStandsToWhereItEnds)
{
    Session session;
    Plugin saved (session.module, session.host);
    saved.controller->setParamNormalized (saved.idOf ("Mix"), 0.25);
    saved.controller->setParamNormalized (hostBypass, 1.0);
    const auto chunk = saved.getState();

    const std::vector<char> before (37, 'x'), after = { 'm', 'o', 'r', 'e', 0, 1, 2, 3 };
    struct Case
    {
        const char* what;
        std::vector<char> bytes;
        int64_t position;
    };
    auto atOffset = before;
    atOffset.insert (atOffset.end(), chunk.begin(), chunk.end());
    auto trailing = chunk;
    trailing.insert (trailing.end(), after.begin(), after.end());
    auto both = atOffset;
    both.insert (both.end(), after.begin(), after.end());
    const Case cases[] = { { "at an offset", atOffset, 37 },
                           { "with bytes after it", trailing, 0 },
                           { "at an offset with bytes after it", both, 37 },
                           { "from a stream left at its end", chunk, static_cast<int64_t> (chunk.size()) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Plugin plugin (session.module, session.host);
        MemoryStream stream (c.bytes);
        stream.position = c.position;
        EXPECT_EQ (plugin.component->setState (&stream), Steinberg::kResultOk);
        EXPECT_NEAR (plugin.controller->getParamNormalized (plugin.idOf ("Mix")), 0.25, 1e-6);
        EXPECT_EQ (plugin.controller->getParamNormalized (hostBypass), 1.0);
        // The stream is left just after the chunk, for the host to read on.
        if (c.position < static_cast<int64_t> (chunk.size()))
            EXPECT_EQ (stream.position, c.position + static_cast<int64_t> (chunk.size()));
    }
}

TEST (Vst3HostFaults, SmallHostFaultsCostNothingAndChangeNothing)
{
    Session session;
    const auto started = session.started();
    auto& plugin = *started;

    // A text the host left unterminated is read no further than its 128 units (the sanitizer
    // build sees any read past them).
    const auto mix = plugin.idOf ("Mix");
    auto* unterminated = new Steinberg::Vst::TChar[128];
    std::fill_n (unterminated, 128, static_cast<Steinberg::Vst::TChar> ('5'));
    Steinberg::Vst::ParamValue value = 0.0;
    plugin.controller->getParamValueByString (mix, unterminated, value);
    delete[] unterminated;

    // A queue that claims 2^31 - 1 points is read no further than a block can hold.
    struct Boastful : ValueQueue
    {
        using ValueQueue::ValueQueue;
        int32 PLUGIN_API getPointCount() override { return 0x7fffffff; }
        Steinberg::tresult PLUGIN_API getPoint (int32 index, int32& offset, Steinberg::Vst::ParamValue& v) override
        {
            ++asked;
            offset = std::min (index, block - 1);
            v = 0.5;
            return Steinberg::kResultOk;
        }
        int64_t asked = 0;
    };
    struct OneQueue : ParameterChanges
    {
        explicit OneQueue (Steinberg::Vst::IParamValueQueue& q) : queue (q) {}
        int32 PLUGIN_API getParameterCount() override { return 1; }
        Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (int32) override { return &queue; }
        Steinberg::Vst::IParamValueQueue& queue;
    };
    Boastful boastful (plugin.idOf ("Source X"), {});
    OneQueue changes (boastful);
    Block audio;
    EXPECT_TRUE (audio.process (plugin, &changes));
    EXPECT_LE (boastful.asked, 2 * (block + 2));
    EXPECT_GT (boastful.asked, 0);

    // A switch is off or on as the value arrives, and a state that holds off turns it off.
    const auto bypass = plugin.idOf ("Bypass");
    for (const auto [sent, held] : { std::pair { 0.4035, 0.0 }, std::pair { 0.6, 1.0 }, std::pair { 0.5, 1.0 } })
    {
        plugin.controller->setParamNormalized (bypass, sent);
        EXPECT_EQ (plugin.controller->getParamNormalized (bypass), held) << sent;
        plugin.controller->setParamNormalized (hostBypass, sent);
        EXPECT_EQ (plugin.controller->getParamNormalized (hostBypass), held) << sent;
    }
    ParameterChanges switches;
    switches.add (bypass, { { 0, 0.4035 } });
    audio.process (plugin, &switches);
    EXPECT_EQ (plugin.controller->getParamNormalized (bypass), 0.0);
    plugin.stop();
}

TEST (Vst3HostFaults, EveryRateTheModelRendersIsTakenAndARefusalKeepsThePreviousSetup)
{
    Session session;
    Plugin plugin (session.module, session.host);
    // The rates Steinberg's validator asks for, and the ends of the range.
    for (const auto taken : { 1000.0, 22050.0, 44100.0, 96000.0, 384000.0, 1234567.8, 3072000.0 })
    {
        SCOPED_TRACE (taken);
        ASSERT_EQ (plugin.setup (taken, block), Steinberg::kResultOk);
        ASSERT_EQ (plugin.start(), Steinberg::kResultOk);
        // 20 ms, past the source's delay.
        Block audio;
        float peak = 0.0f;
        for (int b = 0; b < static_cast<int> (taken * 0.02) / block + 1; ++b)
        {
            ASSERT_TRUE (audio.process (plugin));
            peak = std::max (peak, audio.peak());
        }
        EXPECT_GT (peak, 0.0f);
        plugin.stop();
    }

    // Refused, the setup before stays: the host can still activate, and hears silence until it
    // sets up a rate the model renders at. 0 Hz while active is refused like any other.
    for (const auto refused : { 0.0, -48000.0, 999.0, 3072001.0, 1.0e9, std::nan ("") })
    {
        SCOPED_TRACE (refused);
        ASSERT_EQ (plugin.setup (rate, block), Steinberg::kResultOk);
        ASSERT_EQ (plugin.start(), Steinberg::kResultOk);
        EXPECT_EQ (plugin.setup (refused, block), Steinberg::kResultFalse);
        Block audio;
        audio.process (plugin);
        audio.process (plugin);
        EXPECT_EQ (audio.peak(), 0.0f);
        plugin.stop();
        EXPECT_EQ (plugin.start(), Steinberg::kResultOk);
        audio.process (plugin);
        EXPECT_EQ (audio.peak(), 0.0f);
        plugin.stop();
    }
    ASSERT_EQ (plugin.setup (rate, block), Steinberg::kResultOk);
    plugin.start();
    Block audio;
    for (int b = 0; b < 8; ++b)
        audio.process (plugin);
    EXPECT_GT (audio.peak(), 0.0f);
    plugin.stop();
}
