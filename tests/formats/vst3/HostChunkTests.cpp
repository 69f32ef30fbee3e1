// The VST3's project state: the processor's state, then the trailer with the host's bypass, read
// back from any bytes a host's project holds and from the streams hosts hand over.
#include "formats/vst3/HostChunk.h"
#include "harness/RawVst3Host.h"
#include "support/ProcessorFixtures.h"

#include <random>

using namespace tessaravine;
using namespace tessaravine::vst3;

namespace
{
std::vector<char> bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const char*> (block.getData());
    return { data, data + block.getSize() };
}
} // namespace

TEST (HostChunk, SplitsWhatItWroteFromWhatSurroundsIt)
{
    TessaravineAudioProcessor processor;
    testing_support::setReal (processor, "mix", 0.25f);
    const auto state = testing_support::savedState (processor);
    const auto withBypassOn = bytesOf (HostChunk::write (processor, true));
    const auto withBypassOff = bytesOf (HostChunk::write (processor, false));
    const auto stateAlone = bytesOf (state);
    auto followedByOthers = withBypassOn;
    followedByOthers.insert (followedByOthers.end(), { 'n', 'e', 'x', 't', 0, 1, 2 });
    auto cutShort = withBypassOn;
    cutShort.pop_back();

    struct Case
    {
        const char* what;
        const std::vector<char>& bytes;
        size_t stateSize, chunkSize;
        std::optional<bool> hostBypassed;
    };
    const Case cases[] = {
        { "bypass on", withBypassOn, state.getSize(), withBypassOn.size(), true },
        { "bypass off", withBypassOff, state.getSize(), withBypassOff.size(), false },
        // A host's own data after ours is not ours: the chunk ends where the trailer does.
        { "more after it", followedByOthers, state.getSize(), withBypassOn.size(), true },
        // Projects saved before the trailer existed, and a trailer that does not add up.
        { "no trailer", stateAlone, stateAlone.size(), stateAlone.size(), std::nullopt },
        { "a trailer cut short", cutShort, cutShort.size(), cutShort.size(), std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto parts = HostChunk::split (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (parts.processorState, c.bytes.data());
        EXPECT_EQ (parts.processorStateSize, c.stateSize);
        EXPECT_EQ (parts.chunkSize, c.chunkSize);
        EXPECT_EQ (parts.hostBypassed, c.hostBypassed);
    }
}

TEST (HostChunk, AnyBytesSplitWithinThemselves)
{
    TessaravineAudioProcessor processor;
    const auto written = bytesOf (HostChunk::write (processor, true));
    std::mt19937 generator (23);
    for (int draw = 0; draw < 20000; ++draw)
    {
        // Noise, and what was written with bytes changed, cut or both.
        auto bytes = written;
        if (draw % 3 == 0)
            bytes.assign (generator() % 200, 0);
        for (int changes = static_cast<int> (generator() % 4); changes > 0 && ! bytes.empty(); --changes)
            bytes[generator() % bytes.size()] = static_cast<char> (generator());
        if (draw % 2 == 0 && ! bytes.empty())
            bytes.resize (generator() % bytes.size());
        const auto parts = HostChunk::split (bytes.data(), bytes.size());
        ASSERT_LE (parts.processorStateSize, parts.chunkSize);
        ASSERT_LE (parts.chunkSize, bytes.size());
    }
    EXPECT_FALSE (HostChunk::split (nullptr, 0).hostBypassed.has_value());
}

TEST (HostChunk, StreamsAreReadFromWhereTheyStandOrFromTheStartOnceWritten)
{
    TessaravineAudioProcessor processor;
    const auto chunk = bytesOf (HostChunk::write (processor, true));

    // Another part's data before ours and after it: read from where the stream stands, and left
    // just after our chunk.
    std::vector<char> project { 'h', 'o', 's', 't' };
    project.insert (project.end(), chunk.begin(), chunk.end());
    project.insert (project.end(), { 'm', 'o', 'r', 'e' });
    rawvst3::MemoryStream within (project);
    within.position = 4;
    const auto read = HostChunk::read (within);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->parts.chunkSize, chunk.size());
    EXPECT_EQ (read->parts.hostBypassed, std::optional<bool> (true));
    EXPECT_EQ (within.position, static_cast<Steinberg::int64> (4 + chunk.size()));

    // A stream a host has just written stands at its end: it is read from its start.
    rawvst3::MemoryStream justWritten (chunk);
    justWritten.position = static_cast<Steinberg::int64> (chunk.size());
    const auto again = HostChunk::read (justWritten);
    ASSERT_TRUE (again.has_value());
    EXPECT_EQ (again->bytes.getSize(), chunk.size());
    EXPECT_EQ (again->parts.hostBypassed, std::optional<bool> (true));
}
