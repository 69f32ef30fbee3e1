// A bad sample from the plug-in before ours, through the host path.
#include "HostedPlugin.h"

namespace
{
// Each call loads an instance of its own, so no state passes from one rendering to the next.
juce::AudioBuffer<float> renderThroughHost (const juce::AudioBuffer<float>& input, int blockSize)
{
    auto instance = hosted::load (48000.0, blockSize);
    if (instance == nullptr)
        return juce::AudioBuffer<float> (2, input.getNumSamples());
    instance->prepareToPlay (48000.0, blockSize);
    auto output = hosted::processInBlocks (*instance, input, blockSize);
    instance->releaseResources();
    return output;
}
} // namespace

TEST (HostBadInput, ANaNBurstDoesNotSilenceTheTrack)
{
    // Sample 4000 is 160 samples into its block of 256, so the whole burst lies inside one block
    // with good samples on both sides.
    constexpr int samples = 48000 / 2, burstAt = 4000, blockSize = 256;
    juce::AudioBuffer<float> clean (2, samples);
    // The fixed seed gives the same noise on every run.
    juce::Random random (9);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            clean.setSample (c, i, random.nextFloat() - 0.5f);

    // The zeroed copy sets the expectation: a bad sample should have the effect of silence.
    auto dirty = clean, zeroed = clean;
    for (int i = burstAt; i < burstAt + 12; ++i)
    {
        dirty.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
        dirty.setSample (1, i, i % 2 == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
        zeroed.setSample (0, i, 0.0f);
        zeroed.setSample (1, i, 0.0f);
    }

    const auto out = renderThroughHost (dirty, blockSize);
    const auto reference = renderThroughHost (zeroed, blockSize);
    // The plug-in remembers its input for no longer than the tail it reports.
    const int delayLinePassed = burstAt + 12 + static_cast<int> (std::ceil (48000 * hosted::load()->getTailLengthSeconds()));
    for (int c = 0; c < 2; ++c)
    {
        // Finite output is required straight after the burst, exact equality only once the tail
        // has passed. The second loop needs a tail shorter than 19988 samples, about 0.41 s, or it
        // compares nothing.
        for (int i = burstAt + 12; i < samples; ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << "channel " << c << " at " << i;
        for (int i = delayLinePassed; i < samples; ++i)
            ASSERT_EQ (out.getSample (c, i), reference.getSample (c, i)) << "channel " << c << " at " << i;
    }
}
