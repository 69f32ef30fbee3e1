#include "harness/AllocationCounter.h"
#include "support/LockCounter.h"
#include "support/ProcessorFixtures.h"

using namespace testing_support;

namespace
{
juce::AudioBuffer<float> impulse (int samples, int at = 0)
{
    juce::AudioBuffer<float> b (2, samples);
    b.clear();
    b.setSample (0, at, 1.0f);
    b.setSample (1, at, 1.0f);
    return b;
}

juce::AudioBuffer<float> sine (int samples, double rate, float frequency, float amplitude)
{
    juce::AudioBuffer<float> b (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto v = amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}

int firstAbove (const juce::AudioBuffer<float>& b, int channel, float threshold)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (channel, i)) > threshold)
            return i;
    return -1;
}
} // namespace

TEST (RenderChain, ImpulseArrivesAfterThePropagationDelay)
{
    TessaravineAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    const auto out = processInBlocks (processor, impulse (512), 512);

    // 0.42 m at 343 m/s is 54 samples; nothing meaningful comes before.
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (firstAbove (out, channel, 1e-3f), 54) << channel;
        for (int i = 0; i < 53; ++i)
            EXPECT_LT (std::abs (out.getSample (channel, i)), 1e-6f) << channel << " at " << i;
    }
}

// When within a block the shelf takes new coefficients is the oracle test's to check (the
// reference rewrites them every 32 samples of a block); here, that a near source lifts it.
TEST (RenderChain, ProximityShelfLiftsForTheDefaultNearSource)
{
    TessaravineAudioProcessor processor;
    processor.prepareToPlay (44100.0, 128);
    auto buffer = noise (2, 100, 5);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // The shelf both ears share lifts the lows for the default source, 41 cm away.
    EXPECT_GT (processor.getRenderer().getProximityShelfDb(), 6.0f);
}

TEST (RenderChain, MixZeroGivesTheInputExactly)
{
    TessaravineAudioProcessor processor;
    setReal (processor, "mix", 0.0f);
    setReal (processor, "sourceX", 0.7f);
    processor.prepareToPlay (48000.0, 256);
    const auto input = noise (2, 4096, 11);
    EXPECT_TRUE (identical (processInBlocks (processor, input, 256), input));
}

TEST (RenderChain, MonoInputFeedsBothSides)
{
    const auto input = noise (1, 4096, 12);

    TessaravineAudioProcessor mono;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (mono.setBusesLayout (layout));
    mono.prepareToPlay (48000.0, 256);

    TessaravineAudioProcessor stereo;
    stereo.prepareToPlay (48000.0, 256);

    // processInBlocks copies the single input channel to both buffer channels; the mono
    // processor must ignore channel 1 on input, so poison it first.
    juce::AudioBuffer<float> poisoned (2, 4096);
    poisoned.copyFrom (0, 0, input, 0, 0, 4096);
    poisoned.copyFrom (1, 0, noise (1, 4096, 99), 0, 0, 4096);

    juce::AudioBuffer<float> monoOut (2, 4096);
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 256);
        for (int start = 0; start < 4096; start += 256)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, poisoned, c, start, 256);
            mono.processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                monoOut.copyFrom (c, start, block, c, 0, 256);
        }
    }

    EXPECT_TRUE (identical (monoOut, processInBlocks (stereo, input, 256)));
}

TEST (RenderChain, BypassHoldsThePlacementAndRenderingResumesFromSilence)
{
    const auto first = noise (2, 1000, 1), skipped = noise (2, 700, 2);
    juce::AudioBuffer<float> silence (2, 1500);
    silence.clear();

    for (const bool hostBypass : { false, true })
    {
        SCOPED_TRACE (hostBypass ? "host bypass" : "plug-in bypass");
        TessaravineAudioProcessor processor;
        setReal (processor, "sourceX", -0.4f);
        processor.prepareToPlay (44100.0, 100);
        processInBlocks (processor, first, 100);
        setReal (processor, "sourceX", 0.6f); // a move the bypassed blocks must not advance

        const auto snapshotBefore = processor.getPlacementSnapshot();
        if (! hostBypass)
            setReal (processor, "bypass", 1.0f);
        EXPECT_TRUE (identical (processInBlocks (processor, skipped, 100, hostBypass), skipped));
        EXPECT_EQ (processor.getPlacementSnapshot().distanceMetres, snapshotBefore.distanceMetres);
        setReal (processor, "bypass", 0.0f);

        // Nothing from before the bypass comes back, and the source moves on from where it was:
        // from x = -0.4 towards the middle, so closer (at x = 0.6 it would be twice as far).
        const auto resumed = processInBlocks (processor, silence, 1);
        EXPECT_TRUE (identical (resumed, silence));
        EXPECT_LT (processor.getPlacementSnapshot().distanceMetres, snapshotBefore.distanceMetres);
    }
}

TEST (RenderChain, SettledOutputDoesNotDependOnTheBlockSize)
{
    const auto input = noise (2, 6000, 21);
    juce::AudioBuffer<float> reference;
    for (int blockSize : { 4096, 1, 7, 64, 512 })
    {
        TessaravineAudioProcessor processor;
        setReal (processor, "sourceX", 0.3f);
        setReal (processor, "sourceY", -0.2f);
        setReal (processor, "blur", 0.9f);
        processor.prepareToPlay (96000.0, blockSize);
        const auto out = processInBlocks (processor, input, blockSize);
        if (reference.getNumSamples() == 0)
            reference = out;
        else
            EXPECT_TRUE (identical (out, reference)) << blockSize;
    }
}

TEST (RenderChain, LimiterSettlesALoudSteadySignalAtItsCeiling)
{
    TessaravineAudioProcessor processor;
    setReal (processor, "output", 12.0f);
    processor.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> dc (2, 22050);
    std::fill (dc.getWritePointer (0), dc.getWritePointer (0) + 22050, 1.0f);
    std::fill (dc.getWritePointer (1), dc.getWritePointer (1) + 22050, 1.0f);
    const auto out = processInBlocks (processor, dc, 512);

    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (out.getSample (c, 22049), 0.98f, 1e-3f);
    EXPECT_LT (processor.getRenderer().getLimiterGain (0), 0.5f);
}

// The limiter is a gain rider: 0.18 of the way down per sample, 0.0025 back up. On a steady
// loud tone it lets peaks through a few per cent over its 0.98 ceiling as it releases between
// them; what must never happen is a runaway, an infinity or a NaN.
TEST (RenderChain, ExtremeSettingsStayFiniteAndBounded)
{
    const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    const int blockSizes[] = { 1, 31, 512, 4096 };
    const float extremes[][6] = {
        // x, y, source, listener, blur, output
        { 0.0f, 0.0f, -180.0f, 180.0f, 0.0f, 12.0f },  { 1.0f, 1.0f, 180.0f, -180.0f, 1.0f, 12.0f },
        { -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, -24.0f },    { 0.001f, -0.001f, 90.0f, -90.0f, 0.5f, 12.0f },
        { 0.0f, -1.0f, 0.0f, 180.0f, 1.0f, 12.0f },
    };
    const char* ids[] = { "sourceX", "sourceY", "sourceDirection", "listenerDirection", "blur", "output" };

    int run = 0;
    for (double rate : rates)
        for (const auto& e : extremes)
        {
            const int blockSize = blockSizes[run++ % 4];
            SCOPED_TRACE (testing::Message() << rate << " Hz, blocks of " << blockSize << ", x " << e[0] << " y " << e[1]);
            TessaravineAudioProcessor processor;
            for (int i = 0; i < 6; ++i)
                setReal (processor, ids[i], e[i]);
            processor.prepareToPlay (rate, blockSize);

            // A full-scale tone: after the attack the peaks stay near the ceiling.
            const int samples = static_cast<int> (rate / 2);
            const auto tone = processInBlocks (processor, sine (samples, rate, 1000.0f, 1.0f), blockSize);
            for (int c = 0; c < 2; ++c)
                EXPECT_LT (tone.getMagnitude (c, samples / 2, samples / 2), 0.98f * 1.1f);

            // Loud noise while the source jumps to the far side: finite, whatever happens.
            setReal (processor, "sourceX", -e[0]);
            setReal (processor, "sourceY", -e[1]);
            auto loud = noise (2, samples, 5);
            loud.applyGain (16.0f);
            const auto out = processInBlocks (processor, loud, blockSize);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < samples; ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << i;
        }
}

TEST (RenderChain, PreparingAgainAndProcessingAllocateAndLockNothing)
{
    if (! ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocation counting is not available in sanitizer builds";

    TessaravineAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // Hosts re-activate a plug-in from their audio thread after a stop: at the same rate, the
    // prepare that follows takes nothing from the heap and waits for no one.
    {
        ScopedAllocationCount count;
        ScopedLockCount lockCount;
        processor.releaseResources();
        processor.prepareToPlay (48000.0, 512);
        processor.prepareToPlay (48000.0, 64);
        EXPECT_EQ (count.allocations() + count.deallocations(), 0u);
        EXPECT_EQ (lockCount.locks(), 0u);
    }

    juce::MidiBuffer midi;
    auto buffer = noise (2, 512, 8);
    juce::Random random (3);
    std::vector<juce::RangedAudioParameter*> params;
    for (const auto& info : parameterTable)
        params.push_back (&parameter (processor, info.id));

    size_t allocations = 0, deallocations = 0, locks = 0;
    for (int block = 0; block < 3000; ++block)
    {
        for (auto* p : params)
            if (p->getParameterID() != "bypass" || block % 50 == 0)
                p->setValue (random.nextFloat());
        buffer.setSize (2, 1 + (block * 37) % 512, false, false, true);

        ScopedAllocationCount count; // only the audio callbacks
        ScopedLockCount lockCount;
        processor.processBlock (buffer, midi);
        processor.processBlockBypassed (buffer, midi);
        allocations += count.allocations();
        deallocations += count.deallocations();
        locks += lockCount.locks();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (deallocations, 0u);
    EXPECT_EQ (locks, 0u);
}
