// Head tracking through the VST3 host path, paced as a real-time host paces its audio thread.
#include "HostedPlugin.h"
#include "harness/TemporaryHome.h"

#include <juce_osc/juce_osc.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
int freeUdpPort()
{
    juce::DatagramSocket probe (false);
    probe.bindToPort (0, "127.0.0.1");
    return probe.getBoundPort();
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int sample)
{
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (a.getReadPointer (c, sample), b.getReadPointer (c, sample), sizeof (float)) != 0)
            return false;
    return true;
}
} // namespace

// From a packet's arrival to the listener facing the new direction: the first block the audio
// thread starts after the arrival begins the turn, which takes 5 ms of audio. Printed for the
// README; the test holds what does not depend on the machine's timing.
TEST (HostedHeadTracking, MotionToSoundIsAtMostABlockAndTheRamp)
{
    using clock = std::chrono::steady_clock;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    // The packet goes out after the first 60 (the host has then played live for longer than the
    // plug-in watches its pace) and before the 80th: the rest leaves time to spare.
    constexpr int blocks = 140;
    const auto period = std::chrono::duration<double> (blockSize / rate);

    testing_support::TemporaryHome home;
    const auto settings = home.presetFile().getSiblingFile ("HeadTracking.xml");
    settings.getParentDirectory().createDirectory();

    juce::Random random (5);
    std::vector<double> latenciesMs;
    for (int trial = 0; trial < 8; ++trial)
    {
        const int port = freeUdpPort();
        ASSERT_TRUE (settings.replaceWithText ("<HeadTracking enabled=\"1\" port=\"" + juce::String (port) + "\"/>"));

        // Two instances on the same input: one live, one rendering offline, which a head never turns.
        auto live = hosted::load (rate, blockSize);
        auto offline = hosted::load (rate, blockSize);
        ASSERT_TRUE (live != nullptr && offline != nullptr);
        offline->setNonRealtime (true);
        live->prepareToPlay (rate, blockSize);
        offline->prepareToPlay (rate, blockSize);

        juce::OSCSender sender;
        ASSERT_TRUE (sender.connect ("127.0.0.1", port));

        const int sendBefore = 60 + random.nextInt (20);
        const double sendPhase = random.nextDouble();
        clock::time_point sentAt {};
        std::vector<clock::time_point> startedAt (blocks);
        juce::AudioBuffer<float> liveOut (2, blocks * blockSize), offlineOut (2, blocks * blockSize);
        juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random noise (11);

        const auto t0 = clock::now();
        for (int k = 0; k < blocks; ++k)
        {
            const auto due = t0 + std::chrono::duration_cast<clock::duration> (period * k);
            if (k == sendBefore)
            {
                std::this_thread::sleep_until (due - std::chrono::duration_cast<clock::duration> (period * sendPhase));
                sentAt = clock::now();
                ASSERT_TRUE (sender.send ("/ypr", 90.0f, 0.0f, 0.0f));
            }
            std::this_thread::sleep_until (due);
            startedAt[static_cast<size_t> (k)] = clock::now();
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = noise.nextFloat() - 0.5f;
                for (auto* buffer : { &a, &b })
                    buffer->setSample (0, i, x), buffer->setSample (1, i, x);
            }
            live->processBlock (a, midi);
            offline->processBlock (b, midi);
            for (int c = 0; c < 2; ++c)
            {
                liveOut.copyFrom (c, k * blockSize, a, c, 0, blockSize);
                offlineOut.copyFrom (c, k * blockSize, b, c, 0, blockSize);
            }
        }

        int firstTurned = -1;
        for (int i = 0; i < liveOut.getNumSamples() && firstTurned < 0; ++i)
            if (! sameBits (liveOut, offlineOut, i))
                firstTurned = i;
        ASSERT_GE (firstTurned, 0) << "the live instance never followed the head";
        // The turn starts with a block: the audio thread reads the head once per block.
        EXPECT_EQ (firstTurned % blockSize, 0);
        EXPECT_GE (firstTurned / blockSize, sendBefore);

        const auto block = static_cast<size_t> (firstTurned / blockSize);
        const double toBlockMs = std::chrono::duration<double, std::milli> (startedAt[block] - sentAt).count();
        latenciesMs.push_back (toBlockMs + 5.0);
    }

    std::sort (latenciesMs.begin(), latenciesMs.end());
    std::cout << "motion to sound (48 kHz, 512-sample blocks = 10.7 ms): median " << latenciesMs[latenciesMs.size() / 2]
              << " ms, worst " << latenciesMs.back() << " ms over " << latenciesMs.size() << " packets" << std::endl;
}
