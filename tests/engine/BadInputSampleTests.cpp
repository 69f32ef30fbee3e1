// A single non-finite sample from upstream must not poison the renderer's states.
#include "support/ProcessorFixtures.h"

using namespace testing_support;

namespace
{
// NaN compares unequal even to itself, so the tests below ask std::isfinite or compare bits rather
// than rely on ==.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// One run of bad samples. With bothChannels false only channel 0 is hit, so a stereo input keeps a
// good right channel; on mono input the flag changes nothing.
struct Burst
{
    const char* what;
    float value;
    int length;
    bool bothChannels;
};

const Burst bursts[] = {
    { "one NaN on the left", nan, 1, false },       { "one +inf on both", inf, 1, true },
    { "one -inf on the left", -inf, 1, false },     { "NaN burst on both", nan, 17, true },
    { "+inf burst on the left", inf, 9, false },    { "-inf burst on both", -inf, 5, true },
};

// Sample 3000 lies 184 samples into a block of 256 (11 * 256 = 2816), so even the 17-sample burst
// ends inside the block it starts in.
constexpr int burstAt = 3000;

// Works on a copy and leaves `clean` as it was. With asIs true it writes b.value and ignores
// `replacement`; with false it writes `replacement` over the same samples, so the two results
// differ only inside the burst.
juce::AudioBuffer<float> withBurst (const juce::AudioBuffer<float>& clean, const Burst& b, float replacement, bool asIs)
{
    auto dirty = clean;
    for (int i = burstAt; i < burstAt + b.length; ++i)
        for (int c = 0; c < (b.bothChannels ? dirty.getNumChannels() : 1); ++c)
            dirty.setSample (c, i, asIs ? b.value : replacement);
    return dirty;
}

// A new processor for each call: no state carries over, so two renders at the same settings can
// differ only through their input.
juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, int inputs, float mix)
{
    TessaravineAudioProcessor processor;
    if (inputs == 1)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
    }
    setReal (processor, "mix", mix);
    setReal (processor, "sourceX", 0.35f);
    processor.prepareToPlay (48000.0, 256);
    return processInBlocks (processor, input, 256);
}
} // namespace

TEST (BadInputSamples, RendererRecoversAndMatchesSilenceInTheirPlace)
{
    const int samples = 48000 / 2;
    // The longest burst covers samples 3000 to 3016, so the 20 clears it; the delay line's length
    // is added because what went in last still has to come out.
    const int delayLinePassed = burstAt + 20 + static_cast<int> (48000 * RenderChain::sourceDelaySeconds);

    for (int inputs : { 1, 2 })
        for (const auto& b : bursts)
        {
            SCOPED_TRACE (testing::Message() << inputs << " input(s), " << b.what);
            const auto clean = noise (inputs, samples, 77);
            const auto out = render (withBurst (clean, b, 0.0f, true), inputs, 1.0f);
            const auto zeroed = render (withBurst (clean, b, 0.0f, false), inputs, 1.0f);

            // At full mix the input reaches the output only through the render: every sample is
            // finite, the bad ones included.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < samples; ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << "channel " << c << " at " << i;

            // Bit for bit from here on, so a state the burst had bent even slightly would show.
            EXPECT_TRUE (identical (out, zeroed, delayLinePassed));
        }
}

TEST (BadInputSamples, MixZeroPassesWhatCameInAndSilenceForWhatIsNoNumber)
{
    for (int inputs : { 1, 2 })
        for (const auto& b : bursts)
        {
            SCOPED_TRACE (testing::Message() << inputs << " input(s), " << b.what);
            const auto dirty = withBurst (noise (inputs, 8000, 5), b, 0.0f, true);
            // Mix 0 leaves the dry path alone; with one input, both output channels are held
            // against channel 0.
            const auto out = render (dirty, inputs, 0.0f);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 8000; ++i)
                {
                    // What is not a number comes out as silence: the dry path never lets it through.
                    const float in = dirty.getSample (inputs == 1 ? 0 : c, i);
                    const float expected = std::isfinite (in) ? in : 0.0f;
                    const float actual = out.getSample (c, i);
                    // Comparing bytes tells 0.0 from -0.0, so a silenced sample has to be positive
                    // zero.
                    ASSERT_TRUE (std::memcmp (&expected, &actual, sizeof (float)) == 0) << "channel " << c << " at " << i;
                }
        }
}
