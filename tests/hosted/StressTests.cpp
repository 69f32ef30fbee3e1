// What hosts do to a plug-in, through the built Tessaravine.vst3, each for a bounded time.
#include "HostedPlugin.h"
#include "harness/AllocationCounter.h"
#include "harness/RawVst3Host.h"
#include "support/LockCounter.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>
#include <thread>

namespace
{
using Set = juce::AudioChannelSet;

// The finiteness test has to stand beside the bound: a NaN compares false with everything, so abs
// (v) > bound alone would let it through. The first bad sample ends the search, and a buffer with
// no samples passes.
bool allFiniteAndBounded (const juce::AudioBuffer<float>& b, int channels, float bound)
{
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float v = b.getSample (c, i);
            if (! std::isfinite (v) || std::abs (v) > bound)
                return false;
        }
    return true;
}

void fillNoise (juce::AudioBuffer<float>& b, juce::Random& r, float level = 1.0f)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, (r.nextFloat() * 2.0f - 1.0f) * level);
}

// Host automation: random values, both ends of every range, and flips of both bypasses.
void automate (juce::AudioPluginInstance& instance, juce::Random& r)
{
    const auto& params = instance.getParameters();
    for (int n = 0; n < 3; ++n)
    {
        auto* p = params[r.nextInt (params.size())];
        // Kinds 0 and 1 set the two ends and kinds 2 and 3 draw a value, so about half the changes
        // land on an extreme. nextFloat stays below 1, so by itself it would never reach the upper
        // end.
        const int kind = r.nextInt (4);
        p->setValueNotifyingHost (kind == 0 ? 0.0f : kind == 1 ? 1.0f : r.nextFloat());
    }
}
} // namespace

// The same stress through the VST3 and through the LV2.
class StressInEachFormat : public testing::TestWithParam<hosted::Format>
{
};
INSTANTIATE_TEST_SUITE_P (Formats, StressInEachFormat, testing::Values (hosted::Format::vst3, hosted::Format::lv2),
                          [] (const auto& info) { return hosted::nameOf (info.param); });

TEST_P (StressInEachFormat, ManyInstancesComeAndGo)
{
    juce::Random random (1);
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> alive;
    for (int round = 0; round < 24; ++round)
    {
        auto instance = hosted::load (GetParam(), 44100.0, 256);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (44100.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        fillNoise (buffer, random);
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
        EXPECT_TRUE (allFiniteAndBounded (buffer, 2, 64.0f));
        alive.push_back (std::move (instance));
        // From the fifth round on, each new instance pushes the count to five and one picked at
        // random is destroyed, possibly the newest. Teardown order therefore differs from creation
        // order, and four others stay loaded meanwhile. The last four go when the vector does.
        if (alive.size() > 4)
            alive.erase (alive.begin() + random.nextInt ((int) alive.size()));
    }
}

TEST (Stress, TheModuleLoadsAndUnloadsRepeatedly)
{
    using namespace Steinberg;
    const auto binary = hosted::moduleBinary().getFullPathName();
    // createInstance finds the class by this ID, so it has to equal the one the module registers;
    // otherwise the kResultOk check below fails.
    const TUID componentId = INLINE_UID (0xABCDEF01, 0x9182FAEB, 0x564E544C, 0x54535256);

    for (int round = 0; round < 10; ++round)
    {
        // RTLD_NOW resolves the module's undefined functions here, so a missing one fails with a
        // dlerror text instead of at its first call. RTLD_LOCAL keeps its symbols from resolving
        // those of libraries loaded later.
        void* handle = dlopen (binary.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();
        auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        auto exitModule = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
        ASSERT_TRUE (entry != nullptr && exitModule != nullptr && getFactory != nullptr);
        ASSERT_TRUE (entry (handle));

        auto* factory = getFactory();
        ASSERT_NE (factory, nullptr);
        Vst::IComponent* component = nullptr;
        ASSERT_EQ (factory->createInstance (componentId, Vst::IComponent::iid, reinterpret_cast<void**> (&component)),
                   kResultOk);
        ASSERT_NE (component, nullptr);
        EXPECT_EQ (component->initialize (nullptr), kResultOk);
        EXPECT_EQ (component->getBusCount (Vst::kAudio, Vst::kInput), 1);
        EXPECT_EQ (component->terminate(), kResultOk);
        // Both references have to be given back before ModuleExit and dlclose: the objects' code
        // lies in the module, so a release after unloading would call into unmapped memory.
        component->release();
        factory->release();

        EXPECT_TRUE (exitModule());
        EXPECT_EQ (dlclose (handle), 0);
    }
}

TEST_P (StressInEachFormat, ProcessingThroughEverythingAHostDoes)
{
    auto instance = hosted::load (GetParam());
    ASSERT_NE (instance, nullptr);
    juce::Random random (2);
    juce::MidiBuffer midi;

    const double rates[] = { 96000.0, 22050.0, 192000.0, 44100.0, 88200.0, 48000.0 };
    const int blockSizes[] = { 1, 2, 31, 64, 511, 4096, 0 };
    const auto until = juce::Time::getMillisecondCounter() + 6000;
    int rounds = 0;

    // Goes on while either condition holds, so it lasts at least six seconds and at least twelve
    // rounds: a slow machine still gets through every rate twice.
    for (int round = 0; juce::Time::getMillisecondCounter() < until || round < 12; ++round, ++rounds)
    {
        // LV2's ports are stereo whatever the track: a host feeds a mono one to both.
        const bool mono = round % 3 == 1 && GetParam() == hosted::Format::vst3;
        // The layout may change only while the plug-in is not prepared, hence the order in every
        // round: release, set the layout, then prepare at the new rate.
        instance->releaseResources();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (mono ? Set::mono() : Set::stereo());
        layout.outputBuses.add (Set::stereo());
        ASSERT_TRUE (instance->setBusesLayout (layout)) << "round " << round;

        // Stepping by 5 through six entries gives the indices 0, 5, 4, 3, 2, 1, so six rounds
        // visit every rate once: 96000, 48000, 88200, 44100, 192000, 22050. The mono rounds 1, 4,
        // 7 and 10 fall on indices 5 and 2, that is 48000 and 192000 Hz.
        const double rate = rates[(round * 5) % 6];
        const int maxBlock = 4096;
        instance->prepareToPlay (rate, maxBlock);

        for (int block = 0; block < 40; ++block)
        {
            // A new size for every block, from empty up to the announced maximum of 4096; a larger
            // entry in the table would break what prepareToPlay was told. The buffer keeps two
            // channels in mono rounds too, because the stereo output is written into it.
            const int size = blockSizes[random.nextInt (7)];
            juce::AudioBuffer<float> buffer (2, size);
            fillNoise (buffer, random, block % 10 == 0 ? 8.0f : 1.0f);
            automate (*instance, random);
            // automate reaches the bypass only by chance, so blocks 0, 7, 14, 21, 28 and 35 set it
            // explicitly. The value is random, so it may also repeat the current state.
            if (block % 7 == 0)
                instance->getBypassParameter()->setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
            instance->processBlock (buffer, midi);
            ASSERT_TRUE (allFiniteAndBounded (buffer, 2, 64.0f))
                << rate << " Hz, block " << size << ", " << (mono ? "mono" : "stereo") << " in";
        }
    }
    EXPECT_GE (rounds, 12);
    instance->releaseResources();
}

TEST_P (StressInEachFormat, StateCallsBetweenBlocksAndFromAnotherThread)
{
    auto instance = hosted::load (GetParam());
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);
    juce::Random random (3);

    // Between blocks: what is set reads back byte for byte.
    for (int round = 0; round < 20; ++round)
    {
        for (auto* p : instance->getParameters())
            p->setValueNotifyingHost (random.nextFloat());
        juce::MemoryBlock saved;
        instance->getStateInformation (saved);

        juce::AudioBuffer<float> buffer (2, 256);
        fillNoise (buffer, random);
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);

        // Nothing changes a parameter between the save and this restore, so any difference in the
        // second read comes from the round trip or from the block processed in between.
        instance->setStateInformation (saved.getData(), (int) saved.getSize());
        juce::MemoryBlock readBack;
        instance->getStateInformation (readBack);
        EXPECT_EQ (readBack, saved) << "round " << round;
    }

    // While another thread runs audio. JUCE's LV2 host saves by reading its own control-port
    // buffers while its audio thread writes them (ThreadSanitizer shows the race inside its lilv,
    // not in the plug-in), so through the LV2 this half waits for a host that saves between runs.
    if (GetParam() == hosted::Format::lv2)
        return;
    // The only variables both threads share besides the instance. The audio thread just notes a
    // bad block in finite, and the expectation waits until after the join.
    std::atomic<bool> running { true }, finite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        // The thread has its own generator because juce::Random is not made for use from two
        // threads at once.
        juce::Random r (4);
        while (running)
        {
            fillNoise (buffer, r);
            instance->processBlock (buffer, midi);
            if (! allFiniteAndBounded (buffer, 2, 64.0f))
                finite = false;
            ++blocks;
        }
    });

    // The host's state calls take JUCE's message-manager lock, so they run on the message
    // thread here, as hosts make them, while the audio thread keeps processing.
    {
        juce::Random r (5);
        const auto until = juce::Time::getMillisecondCounter() + 2000;
        while (juce::Time::getMillisecondCounter() < until)
        {
            juce::MemoryBlock state;
            instance->getStateInformation (state);
            instance->setStateInformation (state.getData(), (int) state.getSize());
            // A pause of 0, 1 or 2 ms shifts the state calls against the audio blocks, so they
            // meet processBlock at varying points.
            juce::Thread::sleep (r.nextInt (3));
        }
    }
    // The thread uses the instance and these locals by reference, so it has to be stopped and
    // joined before releaseResources and before they go out of scope. Destroying a std::thread
    // that is still joinable would end the whole process.
    running = false;
    audio.join();

    EXPECT_TRUE (finite.load());
    // Shows that audio really ran beside the state calls; with no blocks processed, finite would
    // still be true.
    EXPECT_GT (blocks.load(), 100);
    instance->releaseResources();
}

TEST (Stress, AudioThreadAllocationsAndLocksThroughTheHostPath)
{
    if (! ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocation counting is not available in sanitizer builds";

    auto instance = hosted::load (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    juce::Random random (6);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);

    for (int block = 0; block < 50; ++block) // warm-up: first-use allocations of host and wrapper
    {
        fillNoise (buffer, random);
        instance->processBlock (buffer, midi);
    }

    ScopedAllocationCount::attributeTo ("/Tessaravine.so");
    ScopedLockCount::attributeTo ("/Tessaravine.so");
    size_t allocations = 0, locks = 0, moduleAllocations = 0, moduleLocks = 0;
    constexpr int blocks = 2000;
    for (int block = 0; block < blocks; ++block)
    {
        // The noise is made before the counters exist, so the counts cover processBlock and not
        // the test's own preparation.
        fillNoise (buffer, random);
        ScopedAllocationCount count;
        ScopedLockCount lockCount;
        instance->processBlock (buffer, midi);
        allocations += count.allocations();
        locks += lockCount.locks();
        moduleAllocations += count.allocationsInModule();
        moduleLocks += lockCount.locksInModule();
    }
    // The attribution is set through static calls and outlives this test's counters, so it is
    // cleared for the tests that follow.
    ScopedAllocationCount::attributeTo (nullptr);
    ScopedLockCount::attributeTo (nullptr);
    std::cout << "[ measured ] " << blocks << " process calls: " << allocations << " heap allocations and " << locks
              << " mutex acquisitions in all; inside the plug-in module " << moduleAllocations << " and " << moduleLocks
              << std::endl;

    // Inside the module, nothing: the adapter and the processor take neither (the adapter's own
    // tests count the same with automation in every block).
    EXPECT_EQ (moduleAllocations, 0u);
    // The totals for the whole call are only printed, since they include the host's side; just the
    // module's own counts have to be zero.
    EXPECT_EQ (moduleLocks, 0u);
    instance->releaseResources();
}

// Hosts make and destroy instances on their own threads while the plug-in's message thread runs
// the parameter tree's timer, which writes the values the host set into the tree. Each instance
// here is destroyed while that timer has work to do: the instance waits for the message thread
// (never meanwhile), and neither waits for the other for ever.
TEST (Stress, InstancesGoWhileTheirMessageThreadIsBusyWithThem)
{
    rawvst3::Module module { hosted::moduleBinary().getFullPathName().toStdString() };
    rawvst3::HostApplication host;
    juce::Random random (4);
    const auto until = juce::Time::getMillisecondCounter() + 2000;
    int made = 0;
    while (juce::Time::getMillisecondCounter() < until || made < 20)
    {
        rawvst3::Plugin plugin (module, host);
        ASSERT_TRUE (plugin.isValid());
        const auto changesFor = random.nextInt (25);
        for (auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (changesFor);
             juce::Time::getMillisecondCounter() < end;)
            for (Steinberg::Vst::ParamID id : { 125606813u, 125606814u })
                plugin.controller->setParamNormalized (id, random.nextDouble());
        ++made;
    }
    std::cout << "[ measured ] " << made << " instances made and destroyed" << std::endl;
}
