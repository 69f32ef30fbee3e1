// Tessaravine.lv2 driven through LV2's C API itself, as the smallest host would: what hosts may do
// that the larger hosts in Lv2Tests.cpp do not (runs longer than the block they announced, the same
// buffers in and out, values no control should hold).
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <cmath>
#include <dlfcn.h>
#include <limits>
#include <string>
#include <vector>

namespace
{
juce::File lv2Binary()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("TESSARAVINE_LV2", {});
    return juce::File (chosen.isNotEmpty() ? chosen : juce::String (TESSARAVINE_LV2_BUNDLE)).getChildFile ("Tessaravine.so");
}

constexpr uint32_t firstControl = 4, numControls = 8, enabledPort = 12, freeWheelingPort = 13, numPorts = 14;

// A host's URID map: one number per URI, in the order asked.
struct UridMap
{
    std::vector<std::string> uris;
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
                           {
                               auto& self = *static_cast<UridMap*> (handle);
                               for (size_t i = 0; i < self.uris.size(); ++i)
                                   if (self.uris[i] == uri)
                                       return static_cast<LV2_URID> (i + 1);
                               self.uris.emplace_back (uri);
                               return static_cast<LV2_URID> (self.uris.size());
                           } };
};

// One instance with its own control values and audio buffers, stereo noise in.
struct DirectInstance
{
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    UridMap map;
    int32_t largestBlock = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature { LV2_URID__map, &map.feature };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    float controls[numPorts] {};
    std::vector<float> inLeft, inRight, outLeft, outRight;

    DirectInstance (const LV2_Descriptor* d, int32_t announcedBlock, int frames, double sampleRate = 48000.0)
        : descriptor (d), largestBlock (announcedBlock)
    {
        const LV2_Feature* none[] = { nullptr };
        const LV2_Feature* withBlock[] = { &mapFeature, &optionsFeature, nullptr };
        if (announcedBlock > 0)
        {
            options = { { LV2_OPTIONS_INSTANCE, 0, map.feature.map (map.feature.handle, LV2_BUF_SIZE__maxBlockLength),
                          sizeof (int32_t), map.feature.map (map.feature.handle, LV2_ATOM__Int), &largestBlock },
                        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
            optionsFeature.data = options.data();
        }
        handle = descriptor->instantiate (descriptor, sampleRate, "", announcedBlock > 0 ? withBlock : none);
        const float defaults[numControls] = { 0.0f, 0.12f, 180.0f, 0.0f, 0.55f, 0.0f, 1.0f, 0.0f };
        std::copy (std::begin (defaults), std::end (defaults), controls + firstControl);
        controls[enabledPort] = 1.0f;
        juce::Random random (5);
        for (int i = 0; i < frames; ++i)
        {
            inLeft.push_back (random.nextFloat() - 0.5f);
            inRight.push_back (random.nextFloat() - 0.5f);
        }
        outLeft.assign (inLeft.size(), 0.0f);
        outRight.assign (inLeft.size(), 0.0f);
        if (handle == nullptr)
            return;
        for (uint32_t port = firstControl; port < numPorts; ++port)
            descriptor->connect_port (handle, port, &controls[port]);
        connectAudio (inLeft.data(), inRight.data(), outLeft.data(), outRight.data());
        descriptor->activate (handle);
    }

    ~DirectInstance()
    {
        if (handle != nullptr)
        {
            descriptor->deactivate (handle);
            descriptor->cleanup (handle);
        }
    }

    void connectAudio (float* left, float* right, float* outL, float* outR)
    {
        descriptor->connect_port (handle, 0, left);
        descriptor->connect_port (handle, 1, right);
        descriptor->connect_port (handle, 2, outL);
        descriptor->connect_port (handle, 3, outR);
    }

    // Runs the whole signal in runs of the given length, from the offset of each.
    void runInParts (int partLength)
    {
        for (size_t start = 0; start < inLeft.size(); start += static_cast<size_t> (partLength))
        {
            const auto n = std::min (static_cast<size_t> (partLength), inLeft.size() - start);
            connectAudio (inLeft.data() + start, inRight.data() + start, outLeft.data() + start, outRight.data() + start);
            descriptor->run (handle, static_cast<uint32_t> (n));
        }
    }

    bool sameOutputAs (const DirectInstance& other) const { return outLeft == other.outLeft && outRight == other.outRight; }
};

struct Module
{
    void* library = dlopen (lv2Binary().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    const LV2_Descriptor* descriptor = nullptr;

    Module()
    {
        if (library != nullptr)
            if (auto* entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor")))
                descriptor = entry (0);
    }
};

Module& module()
{
    static Module loaded; // unloading a JUCE module in a test process is what UnloadTests are for
    return loaded;
}
} // namespace

TEST (Lv2Direct, RunsLongerThanTheAnnouncedBlockAreRenderedInPartsOfIt)
{
    ASSERT_NE (module().descriptor, nullptr) << dlerror();
    // A host that announced 64 frames and runs 1,000 at once sounds as one that ran 64 at a time;
    // one that announced nothing runs 10,000 at once.
    DirectInstance announced (module().descriptor, 64, 4000), inParts (module().descriptor, 64, 4000);
    ASSERT_NE (announced.handle, nullptr);
    announced.runInParts (1000);
    inParts.runInParts (64);
    EXPECT_TRUE (announced.sameOutputAs (inParts));

    DirectInstance silent (module().descriptor, 0, 10000), silentInParts (module().descriptor, 0, 10000);
    ASSERT_NE (silent.handle, nullptr);
    silent.runInParts (10000);
    silentInParts.runInParts (4096);
    EXPECT_TRUE (silent.sameOutputAs (silentInParts));
    EXPECT_GT (*std::max_element (silent.outLeft.begin(), silent.outLeft.end()), 0.01f);
}

TEST (Lv2Direct, TheSameBuffersInAndOutSoundAsSeparateOnes)
{
    ASSERT_NE (module().descriptor, nullptr) << dlerror();
    DirectInstance separate (module().descriptor, 512, 4096), inPlace (module().descriptor, 512, 4096);
    ASSERT_NE (inPlace.handle, nullptr);
    separate.runInParts (512);
    for (size_t start = 0; start < inPlace.inLeft.size(); start += 512)
    {
        inPlace.connectAudio (inPlace.inLeft.data() + start, inPlace.inRight.data() + start, inPlace.inLeft.data() + start,
                              inPlace.inRight.data() + start);
        inPlace.descriptor->run (inPlace.handle, 512);
    }
    EXPECT_EQ (inPlace.inLeft, separate.outLeft);
    EXPECT_EQ (inPlace.inRight, separate.outRight);
}

// Controls a host should never send: a value that is no number leaves the control as it was; one
// out of range is taken at the range's end.
TEST (Lv2Direct, ControlsOutOfRangeOrNoNumberAtAll)
{
    ASSERT_NE (module().descriptor, nullptr) << dlerror();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        uint32_t control;
        float hostile, meaning;
    };
    const Case cases[] = {
        { 0, nan, 0.0f }, { 0, infinity, 0.0f }, { 0, 5.0f, 1.0f }, { 2, -1000.0f, -180.0f },
        { 5, 99.0f, 12.0f }, { 6, -infinity, 1.0f }, { 7, 7.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        DirectInstance hostile (module().descriptor, 256, 4096), meant (module().descriptor, 256, 4096);
        ASSERT_NE (hostile.handle, nullptr);
        hostile.controls[firstControl + c.control] = c.hostile;
        meant.controls[firstControl + c.control] = c.meaning;
        hostile.runInParts (256);
        meant.runInParts (256);
        EXPECT_TRUE (hostile.sameOutputAs (meant)) << "control " << c.control << " = " << c.hostile;
        EXPECT_TRUE (std::all_of (hostile.outLeft.begin(), hostile.outLeft.end(), [] (float s) { return std::isfinite (s); }));
    }
}

// A rate the model cannot render at gets no instance, as LV2 refuses; every other rate renders a
// finite signal, at the far source too.
TEST (Lv2Direct, RatesTheModelCannotRenderAtGetNoInstance)
{
    ASSERT_NE (module().descriptor, nullptr) << dlerror();
    struct Case
    {
        double rate;
        bool renders;
    };
    const Case cases[] = { { 60.0, false }, { 100.0, false }, { 500.0, false }, { 999.0, false }, { 1000.0, true },
                           { 8000.0, true }, { 384000.0, true }, { 1234567.8, true }, { 3072000.0, true }, { 3072001.0, false }, { 5.0e6, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        DirectInstance instance (module().descriptor, 512, static_cast<int> (std::max (4096.0, c.rate / 2)), c.rate);
        EXPECT_EQ (instance.handle != nullptr, c.renders);
        if (instance.handle == nullptr)
            continue;
        instance.controls[firstControl + 0] = -1.0f; // the far corner: the longest delays
        instance.controls[firstControl + 1] = 1.0f;
        instance.runInParts (512);
        for (const auto* out : { &instance.outLeft, &instance.outRight })
            EXPECT_TRUE (std::all_of (out->begin(), out->end(), [] (float s) { return std::isfinite (s) && std::abs (s) <= 1.0f; }));
        EXPECT_GT (*std::max_element (instance.outLeft.begin(), instance.outLeft.end()), 0.001f);
    }
}

// An instance and its state interface (none where the instance could not be made).
struct InstanceWithState
{
    DirectInstance instance { module().descriptor, 256, 256 };
    const LV2_State_Interface* state = instance.handle == nullptr
                                           ? nullptr
                                           : static_cast<const LV2_State_Interface*> (
                                               instance.descriptor->extension_data (LV2_STATE__interface));
};

// LV2 lets a host save while its audio thread runs (restore it keeps apart): every save answers
// with the chunk, and the runs go on, finite, meanwhile.
TEST (Lv2Direct, SavesWhileTheAudioThreadRuns)
{
    ASSERT_NE (module().descriptor, nullptr) << dlerror();
    InstanceWithState stateful;
    auto& instance = stateful.instance;
    const auto* state = stateful.state;
    ASSERT_NE (state, nullptr);

    std::atomic<bool> running { true }, finite { true };
    std::atomic<int> runs { 0 };
    std::thread audio ([&] {
        juce::Random random (6);
        while (running)
        {
            instance.controls[firstControl] = random.nextFloat() * 2.0f - 1.0f; // automation
            instance.descriptor->run (instance.handle, 256);
            for (const auto s : instance.outLeft)
                if (! std::isfinite (s))
                    finite = false;
            ++runs;
        }
    });

    using Saved = std::map<LV2_URID, std::string>;
    int saves = 0, answered = 0;
    const auto until = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < until)
    {
        Saved saved;
        const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t) {
            (*static_cast<Saved*> (handle))[key] = std::string (static_cast<const char*> (value), size);
            return LV2_STATE_SUCCESS;
        };
        if (state->save (instance.handle, store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr) == LV2_STATE_SUCCESS
            && saved.size() == 2)
            ++answered;
        ++saves;
    }
    running = false;
    audio.join();

    EXPECT_EQ (answered, saves);
    EXPECT_GT (saves, 10);
    EXPECT_GT (runs.load(), 100);
    EXPECT_TRUE (finite.load());
}

// A restored state that is no state of ours is not taken, and the host is told so; one of ours is.
TEST (Lv2Direct, AStateThatIsNotOursIsRefusedAndSaid)
{
    ASSERT_NE (module().descriptor, nullptr) << dlerror();
    InstanceWithState plugin;
    ASSERT_NE (plugin.state, nullptr);

    struct Stored
    {
        std::map<LV2_URID, std::pair<std::string, uint32_t>> values;
    } stored;
    const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t) {
        static_cast<Stored*> (handle)->values[key] = { std::string (static_cast<const char*> (value), size), type };
        return LV2_STATE_SUCCESS;
    };
    const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
        auto& values = static_cast<Stored*> (handle)->values;
        const auto found = values.find (key);
        if (found == values.end())
            return nullptr;
        *size = found->second.first.size();
        *type = found->second.second;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return found->second.first.data();
    };
    const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    ASSERT_EQ (plugin.state->save (plugin.instance.handle, store, &stored, flags, nullptr), LV2_STATE_SUCCESS);
    EXPECT_EQ (plugin.state->restore (plugin.instance.handle, retrieve, &stored, 0, nullptr), LV2_STATE_SUCCESS);

    // The state's string holding the base64 of bytes that are not a state of ours.
    auto& map = plugin.instance.map.feature;
    for (auto& [key, value] : stored.values)
        if (value.second == map.map (map.handle, LV2_ATOM__String))
            value.first = juce::MemoryBlock ("not a state of ours", 19).toBase64Encoding().toStdString() + '\0';
    EXPECT_NE (plugin.state->restore (plugin.instance.handle, retrieve, &stored, 0, nullptr), LV2_STATE_SUCCESS);
}
