/*
 * Checks what a host sees of the processor: its answers to queries, the bus layouts it takes, both
 * ways of bypassing it, and the placement it reports. The audio tests set a layout, prepare at 48
 * kHz for blocks of up to 512 samples, and then process a buffer in place, comparing it with a
 * copy made beforehand. The plug-in's own bypass is a parameter read by processBlock, while the
 * host's is a separate call, so the bypass tests run once for each.
 */
#include "formats/TessaravinePlugin.h"
#include "support/ProcessorFixtures.h"

using namespace testing_support;

namespace
{
using Set = juce::AudioChannelSet;

// Without withInput the layout has no input bus at all, which differs from a bus that exists but
// is disabled.
juce::AudioProcessor::BusesLayout layout (Set in, Set out, bool withInput = true)
{
    juce::AudioProcessor::BusesLayout l;
    if (withInput)
        l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

// The layout is set before prepareToPlay, so that preparing already sees the final channel counts.
// If it is refused, the assertion leaves only this helper, and the calling test carries on
// unprepared.
void prepareWithInput (TessaravineAudioProcessor& p, Set input)
{
    ASSERT_TRUE (p.setBusesLayout (layout (input, Set::stereo())));
    p.prepareToPlay (48000.0, 512);
}

enum class Bypass
{
    plugin,
    host
};

void run (TessaravineAudioProcessor& p, juce::AudioBuffer<float>& buffer, Bypass which)
{
    juce::MidiBuffer midi;
    if (which == Bypass::plugin)
        p.processBlock (buffer, midi);
    else
        p.processBlockBypassed (buffer, midi);
}
} // namespace

TEST (HostBoundary, AnswersTheHostsQueries)
{
    // As every format makes it; one made without a window factory has no window.
    std::unique_ptr<juce::AudioProcessor> made (tessaravine::makeTessaravinePlugin());
    // Casting to a reference throws if the factory made another type, so no null check is needed.
    auto& processor = dynamic_cast<TessaravineAudioProcessor&> (*made);
    EXPECT_FALSE (TessaravineAudioProcessor().hasEditor());
    EXPECT_EQ (processor.getName(), "Tessaravine");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    // A source at 20 m arrives 58 ms late and the chain rings on after it.
    EXPECT_GT (processor.getTailLengthSeconds(), 0.1);
    EXPECT_LT (processor.getTailLengthSeconds(), 0.3);
    EXPECT_TRUE (processor.hasEditor());
    // The host is not offered the "bypass" parameter as its own bypass control, so the two
    // bypasses stay independent.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");

    // Neither choosing nor renaming the single program may leave a trace in the saved state.
    const auto before = savedState (processor);
    processor.setCurrentProgram (0);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (savedState (processor), before);

    for (double rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        processor.prepareToPlay (rate, 256);
        EXPECT_EQ (processor.getLatencySamples(), 0);
    }

    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
}

TEST (HostBoundary, AcceptsStereoOrMonoInWithStereoOutOnly)
{
    struct Case
    {
        const char* what;
        juce::AudioProcessor::BusesLayout proposed;
        bool accepted;
    };
    // The output must be exactly stereo and the input mono or stereo. A disabled bus is refused on
    // either side, as is a missing input.
    const Case cases[] = {
        { "stereo in, stereo out", layout (Set::stereo(), Set::stereo()), true },
        { "mono in, stereo out", layout (Set::mono(), Set::stereo()), true },
        { "mono in, mono out", layout (Set::mono(), Set::mono()), false },
        { "stereo in, mono out", layout (Set::stereo(), Set::mono()), false },
        { "5.1 in, stereo out", layout (Set::create5point1(), Set::stereo()), false },
        { "stereo in, 5.1 out", layout (Set::stereo(), Set::create5point1()), false },
        { "quad in, stereo out", layout (Set::quadraphonic(), Set::stereo()), false },
        { "disabled input", layout (Set::disabled(), Set::stereo()), false },
        { "no input bus", layout ({}, Set::stereo(), false), false },
        { "disabled output", layout (Set::stereo(), Set::disabled()), false },
    };

    TessaravineAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // This only asks and does not apply the layout, so one processor can serve all cases.
        EXPECT_EQ (processor.checkBusesLayoutSupported (c.proposed), c.accepted);
    }
}

TEST (HostBoundary, EitherBypassPassesStereoUnchanged)
{
    for (auto which : { Bypass::plugin, Bypass::host })
    {
        TessaravineAudioProcessor processor;
        prepareWithInput (processor, Set::stereo());
        if (which == Bypass::plugin)
            setReal (processor, "bypass", 1.0f);

        // Starting with a single sample leaves no room for a fade: the very first one must already
        // pass unchanged. 512 is the largest block announced to prepareToPlay.
        for (int block : { 1, 31, 512 })
        {
            auto buffer = noise (2, block, static_cast<juce::uint32> (block));
            const auto input = buffer;
            run (processor, buffer, which);
            // Compares bits, which is stricter than ==, where 0 and -0 count as equal.
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c), sizeof (float) * (size_t) block), 0);
        }
    }
}

TEST (HostBoundary, EitherBypassDuplicatesMonoInput)
{
    for (auto which : { Bypass::plugin, Bypass::host })
    {
        TessaravineAudioProcessor processor;
        prepareWithInput (processor, Set::mono());
        ASSERT_EQ (processor.getTotalNumInputChannels(), 1);
        if (which == Bypass::plugin)
            setReal (processor, "bypass", 1.0f);

        // The buffer has two channels because the output is stereo, even though only channel 0
        // carries input. Channel 1 holds something else on arrival and must be overwritten with
        // channel 0.
        auto buffer = noise (2, 300, 7);
        const auto input = buffer;
        run (processor, buffer, which);
        for (int i = 0; i < 300; ++i)
        {
            EXPECT_EQ (buffer.getSample (0, i), input.getSample (0, i));
            EXPECT_EQ (buffer.getSample (1, i), input.getSample (0, i));
        }
    }
}

TEST (HostBoundary, EmptyBlocksAreLeftAlone)
{
    TessaravineAudioProcessor processor;
    prepareWithInput (processor, Set::stereo());
    // Two channels of no samples: there is no output to compare, so the test passes if both calls
    // return.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);
    processor.processBlockBypassed (empty, midi);
    SUCCEED();
}

TEST (PlacementSnapshot, StartsAtItsConstructionValuesAndHoldsWhileBypassed)
{
    TessaravineAudioProcessor processor;
    // The comparison is exact because the value must not be touched at all, not merely stay close.
    const auto expectInitial = [&] { EXPECT_EQ (processor.getPlacementSnapshot().distanceMetres, 0.68f); };

    expectInitial();

    prepareWithInput (processor, Set::stereo());
    // Bypass has to be on before the first block; a block processed normally could already publish
    // a new placement.
    setReal (processor, "bypass", 1.0f);
    setReal (processor, "sourceX", 0.9f);
    setReal (processor, "listenerDirection", 45.0f);
    auto buffer = noise (2, 256, 3);
    juce::MidiBuffer midi;
    // Both entry points run after the source and listener have moved, and neither may update the
    // snapshot.
    processor.processBlock (buffer, midi);
    processor.processBlockBypassed (buffer, midi);
    expectInitial();
}
