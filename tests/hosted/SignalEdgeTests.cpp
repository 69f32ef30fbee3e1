// The signal path at its edges, through the built Tessaravine.vst3 as a host drives it: bad
// samples, the end of a bypass, the tail after the last region, a re-activation after a stop.
#include "HostedPlugin.h"

#include "harness/AllocationCounter.h"
#include "support/LockCounter.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

juce::AudioBuffer<float> sine (int samples, float frequency, float amplitude = 0.25f)
{
    juce::AudioBuffer<float> b (2, samples);
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate)));
    return b;
}

// The amplitude of one frequency in a stretch of one channel (a single-bin Fourier transform).
double levelAt (const juce::AudioBuffer<float>& b, int channel, int from, int samples, double frequency)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < samples; ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * frequency * i / rate;
        re += b.getSample (channel, from + i) * std::cos (phase);
        im += b.getSample (channel, from + i) * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / samples;
}

void setReal (juce::AudioPluginInstance& instance, const juce::String& name, float value)
{
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (hosted::findByName (instance, name));
    if (p == nullptr) // JUCE's VST3 host wraps the parameters: go through their text
    {
        auto* any = hosted::findByName (instance, name);
        ASSERT_NE (any, nullptr) << name;
        any->setValueNotifyingHost (any->getValueForText (juce::String (value)));
        return;
    }
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}
} // namespace

// The same signal edges through the VST3 and through the LV2.
class SignalEdgesInEachFormat : public testing::TestWithParam<hosted::Format>
{
};
INSTANTIATE_TEST_SUITE_P (Formats, SignalEdgesInEachFormat, testing::Values (hosted::Format::vst3, hosted::Format::lv2),
                          [] (const auto& info) { return hosted::nameOf (info.param); });

TEST_P (SignalEdgesInEachFormat, NotANumberInGivesFiniteOutAtFullMix)
{
    auto instance = hosted::load (GetParam(), rate, blockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, blockSize);

    auto input = sine (blockSize * 8, 440.0f);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, 300 + 517 * k, bad[k]);

    const auto out = hosted::processInBlocks (*instance, input, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << "channel " << c << " at " << i;
    instance->releaseResources();
}

TEST_P (SignalEdgesInEachFormat, NothingFromBeforeABypassComesBackAfterIt)
{
    for (const bool hostBypass : { false, true })
    {
        SCOPED_TRACE (hostBypass ? "host bypass" : "plug-in bypass");
        auto instance = hosted::load (GetParam(), rate, blockSize);
        ASSERT_NE (instance, nullptr);
        // 20 m away: the delay line holds 58 ms.
        hosted::prepareWith (*instance, GetParam(), rate, blockSize, [&] { setReal (*instance, "Source Y", -1.0f); });
        auto* bypass = hostBypass ? instance->getBypassParameter() : hosted::findByName (*instance, "Bypass");
        ASSERT_NE (bypass, nullptr);

        // 500 Hz until the bypass, 2 kHz during it and after.
        const auto before = hosted::processInBlocks (*instance, sine (blockSize * 60, 500.0f), blockSize);
        bypass->setValueNotifyingHost (1.0f);
        hosted::processInBlocks (*instance, sine (blockSize * 60, 2000.0f), blockSize);
        bypass->setValueNotifyingHost (0.0f);
        const auto after = hosted::processInBlocks (*instance, sine (blockSize * 40, 2000.0f), blockSize);

        // The first 100 ms after it, where the delay line used to replay the 500 Hz tone, against
        // that tone's level before the bypass.
        const int window = static_cast<int> (rate / 10);
        for (int c = 0; c < 2; ++c)
        {
            const auto playing = levelAt (before, c, before.getNumSamples() - window, window, 500.0);
            const auto replayed = levelAt (after, c, 0, window, 500.0);
            EXPECT_GT (playing, 0.001) << "channel " << c;
            EXPECT_LT (replayed, playing * 0.01) << "channel " << c;
        }
        instance->releaseResources();
    }
}

TEST_P (SignalEdgesInEachFormat, TheTailTheHostReadsCoversAFarSource)
{
    auto instance = hosted::load (GetParam(), rate, blockSize);
    ASSERT_NE (instance, nullptr);
    // 20 m behind the listener, facing away, as blurred as it gets: the longest delays.
    hosted::prepareWith (*instance, GetParam(), rate, blockSize, [&] {
        setReal (*instance, "Source X", 0.0f);
        setReal (*instance, "Source Y", -1.0f);
        setReal (*instance, "Source Direction", 180.0f);
        setReal (*instance, "Surface Blur", 1.0f);
    });

    // LV2 has no way to report a tail (its hosts run a plug-in on): the sound must end within the
    // one the same processor reports through the VST3.
    const auto tailSeconds = GetParam() == hosted::Format::vst3 ? instance->getTailLengthSeconds()
                                                                 : hosted::load (rate, blockSize)->getTailLengthSeconds();
    std::cout << "[ measured ] tail reported to the host: " << tailSeconds * 1000.0 << " ms" << std::endl;
    const auto tail = static_cast<int> (std::ceil (tailSeconds * rate));

    // A click, then silence for twice the tail: everything above -90 dB of the peak comes within it.
    juce::AudioBuffer<float> click (2, 2 * tail + blockSize);
    click.clear();
    click.setSample (0, 0, 1.0f);
    click.setSample (1, 0, 1.0f);
    const auto out = hosted::processInBlocks (*instance, click, blockSize);

    const float peak = out.getMagnitude (0, out.getNumSamples());
    ASSERT_GT (peak, 0.0f);
    int lastAudible = -1, firstAudible = -1;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (c, i)) > peak * std::pow (10.0f, -90.0f / 20.0f))
            {
                lastAudible = std::max (lastAudible, i);
                firstAudible = firstAudible < 0 ? i : std::min (firstAudible, i);
            }
    std::cout << "[ measured ] arrival " << firstAudible * 1000.0 / rate << " ms, 90 dB down after "
              << lastAudible * 1000.0 / rate << " ms" << std::endl;
    EXPECT_GT (firstAudible, static_cast<int> (0.058 * rate)); // 20 m at 343 m/s
    EXPECT_LT (lastAudible, tail);
    instance->releaseResources();
}

TEST (SignalEdges, ReactivatingAtTheSameRateTakesNoLock)
{
    if (! ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocation counting is not available in sanitizer builds";

    auto instance = hosted::load (rate, blockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, blockSize);
    hosted::processInBlocks (*instance, sine (blockSize * 10, 300.0f), blockSize);

    ScopedAllocationCount::attributeTo ("/Tessaravine.so");
    ScopedLockCount::attributeTo ("/Tessaravine.so");
    size_t allocations = 0, locks = 0;
    for (int round = 0; round < 20; ++round)
    {
        instance->releaseResources();
        ScopedAllocationCount count;
        ScopedLockCount lockCount;
        instance->prepareToPlay (rate, blockSize);
        allocations += count.allocationsInModule();
        locks += lockCount.locksInModule();
    }
    ScopedAllocationCount::attributeTo (nullptr);
    ScopedLockCount::attributeTo (nullptr);
    // The processor's own prepare allocates nothing at an unchanged rate (the unit tests count it
    // on the class); the allocations here are JUCE 7.0.5's VST3 wrapper rebuilding its channel
    // lists on every activation, which we configure but do not write.
    std::cout << "[ measured ] 20 re-activations: " << allocations << " allocations and " << locks
              << " mutex acquisitions inside the module" << std::endl;
    EXPECT_EQ (locks, 0u);
    instance->releaseResources();
}

// At a rate the model cannot render at, the VST3 refuses the host's setup (the raw host's tests
// see the refusal); JUCE's host goes on regardless and gets no rendering back, only silence or
// its own input. Inside the range the output is finite everywhere.
namespace
{
bool isSilenceOrTheInput (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& input)
{
    bool silent = true, asInput = true;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            silent = silent && out.getSample (ch, i) == 0.0f;
            asInput = asInput && out.getSample (ch, i) == input.getSample (ch, i);
        }
    return silent || asInput;
}
} // namespace

TEST (SignalEdges, RatesTheModelCannotRenderAtAreSilentAndTheRestFinite)
{
    struct Case
    {
        double rate;
        bool renders;
    };
    const Case cases[] = { { 100.0, false }, { 500.0, false }, { 1000.0, true }, { 384000.0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto plugin = hosted::load (c.rate, 512);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (c.rate, 512);
        setReal (*plugin, "Source X", -1.0f);
        setReal (*plugin, "Source Y", 1.0f);
        juce::AudioBuffer<float> input (2, static_cast<int> (std::max (4096.0, c.rate / 2)));
        juce::Random random (2);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (ch, i, random.nextFloat() - 0.5f);
        const auto out = hosted::processInBlocks (*plugin, input, 512);
        bool finite = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                finite = finite && std::isfinite (out.getSample (ch, i)) && std::abs (out.getSample (ch, i)) <= 1.0f;
        EXPECT_TRUE (finite);
        if (c.renders)
            EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.001f);
        else
            EXPECT_TRUE (isSilenceOrTheInput (out, input));
    }
}
