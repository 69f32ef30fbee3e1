// The VST3 as a host that sends exactly what the VST3 rules allow drives it: several automation
// points per block, blocks longer than announced, parameter flushes without audio, in-place
// buffers, calls out of order. The sound must not depend on how the host slices its blocks.
#include "HostedPlugin.h"
#include "harness/AllocationCounter.h"
#include "harness/RawVst3Host.h"
#include "harness/RepeatableNoise.h"
#include "support/LockCounter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>

namespace
{
using namespace rawvst3;
using Steinberg::int32;

constexpr double rate = 48000.0;
constexpr Steinberg::Vst::ParamID sourceX = 125606813, mix = 108124, hostBypass = 0x62797073;

struct Stereo
{
    std::vector<float> left, right;
};

Stereo noise (int numSamples)
{
    Stereo s { std::vector<float> (static_cast<size_t> (numSamples)), std::vector<float> (static_cast<size_t> (numSamples)) };
    RepeatableNoise noise { 7 };
    for (int i = 0; i < numSamples; ++i)
    {
        s.left[static_cast<size_t> (i)] = noise.next();
        s.right[static_cast<size_t> (i)] = noise.next();
    }
    return s;
}

// The points the host sends for the block [start, start + length): the queues to add.
using Automation = std::function<void (int start, int length, ParameterChanges&)>;

struct Session
{
    Module module { hosted::moduleBinary().getFullPathName().toStdString() };
    HostApplication host;
};

// The whole input through a fresh instance in blocks of blockSize, announced as `announced`.
Stereo render (Session& session, const Stereo& input, int blockSize, int announced, const Automation& automation,
               bool inPlace = false)
{
    Plugin plugin (session.module, session.host);
    EXPECT_TRUE (plugin.isValid());
    EXPECT_EQ (plugin.setup (rate, announced), Steinberg::kResultOk);
    plugin.start();
    const auto total = static_cast<int> (input.left.size());
    Stereo out { std::vector<float> (input.left.size()), std::vector<float> (input.left.size()) };
    std::vector<float> inL (static_cast<size_t> (blockSize)), inR (static_cast<size_t> (blockSize));
    std::vector<float> outL (static_cast<size_t> (blockSize)), outR (static_cast<size_t> (blockSize));
    ParameterChanges changes;
    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = std::min (blockSize, total - start);
        std::copy_n (input.left.begin() + start, n, inL.begin());
        std::copy_n (input.right.begin() + start, n, inR.begin());
        changes.clear();
        if (automation)
            automation (start, n, changes);
        float* in[] = { inL.data(), inR.data() };
        float* outs[] = { outL.data(), outR.data() };
        EXPECT_EQ (plugin.process (in, inPlace ? in : outs, n, &changes), Steinberg::kResultOk);
        std::copy_n ((inPlace ? inL : outL).begin(), n, out.left.begin() + start);
        std::copy_n ((inPlace ? inR : outR).begin(), n, out.right.begin() + start);
    }
    plugin.stop();
    return out;
}

float largestDifference (const Stereo& a, const Stereo& b, int from = 0)
{
    float largest = 0.0f;
    for (size_t i = static_cast<size_t> (from); i < a.left.size(); ++i)
        largest = std::max ({ largest, std::abs (a.left[i] - b.left[i]), std::abs (a.right[i] - b.right[i]) });
    return largest;
}

int firstDifference (const Stereo& a, const Stereo& b)
{
    for (size_t i = 0; i < a.left.size(); ++i)
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
            return static_cast<int> (i);
    return -1;
}

// The same input and automation at each of these block sizes sounds as the reference, to the bit;
// each largest difference is printed, after `what` (which names the reference).
void expectTheSameAtBlockSizes (Session& session, const Stereo& input, const Stereo& reference,
                                std::initializer_list<int> blockSizes, const Automation& automation, const char* what)
{
    for (int blockSize : blockSizes)
    {
        const auto other = render (session, input, blockSize, blockSize, automation);
        const auto difference = largestDifference (reference, other);
        std::cout << "[ measured ] " << what << " vs " << blockSize << " samples a block: largest difference "
                  << difference << " from sample " << firstDifference (reference, other) << std::endl;
        EXPECT_EQ (difference, 0.0f) << blockSize;
    }
}

// Source X from the left edge to the right over two seconds: a point every 100 samples of the
// stream, one on the last sample of every block, all on the one line, and one where it ends.
void sourceXLine (int start, int length, ParameterChanges& changes)
{
    constexpr auto end = static_cast<int> (2.0 * rate);
    const auto valueAt = [] (int sample) { return std::min (1.0, sample / (2.0 * rate)); };
    std::vector<std::pair<int32, double>> points;
    for (int s = start; s < start + length; ++s)
        if (s % 100 == 99 || s == start || s == start + length - 1 || s == end)
            points.emplace_back (s - start, valueAt (s));
    changes.add (sourceX, std::move (points));
}

// Source X jumps from the centre to the right at sample 3000: two points on adjacent samples.
constexpr int jumpSample = 3000;
void sourceXJump (int start, int length, ParameterChanges& changes)
{
    if (jumpSample - 1 >= start && jumpSample - 1 < start + length)
        changes.add (sourceX, { { jumpSample - 1 - start, 0.5 } });
    if (jumpSample >= start && jumpSample < start + length)
    {
        if (! changes.queues.empty())
            changes.queues.back().points.emplace_back (jumpSample - start, 0.9);
        else
            changes.add (sourceX, { { jumpSample - start, 0.9 } });
    }
}

// A project state's bytes followed by the host's trailer around this value tree: eight zero bytes,
// the tree, its size and the mark.
std::vector<char> withTrailer (std::vector<char> bytes, const std::string& tree)
{
    bytes.insert (bytes.end(), 8, '\0');
    bytes.insert (bytes.end(), tree.begin(), tree.end());
    for (int i = 0; i < 8; ++i)
        bytes.push_back (static_cast<char> (i == 0 ? tree.size() : 0));
    const std::string mark ("JUCEPrivateData");
    bytes.insert (bytes.end(), mark.begin(), mark.end());
    return bytes;
}
} // namespace

TEST (Vst3Adapter, AutomationLinesSoundTheSameWhateverTheBlockSize)
{
    Session session;
    const auto input = noise (static_cast<int> (rate * 2.1));
    const auto small = render (session, input, 32, 32, sourceXLine);
    // Every sample has its value from the line, and every part knows where in its block it starts:
    // the same to the bit.
    expectTheSameAtBlockSizes (session, input, small, { 512, 4096 }, sourceXLine, "Source X line, 32");
    // It does move: the line is heard.
    EXPECT_GT (largestDifference (small, render (session, input, 512, 512, {})), 0.05f);
}

// Ardour's shape: per block and parameter, the value at offset 0 and the value the line reaches
// at offset numSamples, one past the block. Source X and Source Direction ramp.
void ardoursLanes (int start, int length, ParameterChanges& changes)
{
    constexpr Steinberg::Vst::ParamID sourceDirection = 1865788836;
    const auto sourceXAt = [] (double sample) { return 0.2 + 0.7 * sample / (2.1 * rate); };
    const auto directionAt = [] (double sample) { return std::min (1.0, 0.25 + sample / (3.1 * rate)); };
    const auto end = start + length;
    changes.add (sourceX, { { 0, sourceXAt (start) }, { length, sourceXAt (end) } });
    changes.add (sourceDirection, { { 0, directionAt (start) }, { length, directionAt (end) } });
}

TEST (Vst3Adapter, ALineRunsOnToThePointPastTheBlock)
{
    // Each block's line ends on its last sample one step short of the point past the block, and
    // the next starts there: the same lines at any block size, to the bit.
    Session session;
    const auto input = noise (static_cast<int> (rate * 1.5));
    const auto reference = render (session, input, 256, 256, ardoursLanes);
    for (int blockSize : { 64, 1024, 4096 })
    {
        const auto other = render (session, input, blockSize, blockSize, ardoursLanes);
        std::cout << "[ measured ] lines ending past each block, 256 vs " << blockSize << " samples a block: largest difference "
                  << largestDifference (reference, other) << std::endl;
        EXPECT_EQ (largestDifference (reference, other), 0.0f) << blockSize;
    }
    // A point past the block is where the parameter stands once the block is done.
    Plugin plugin (session.module, session.host);
    plugin.setup (rate, 256);
    plugin.start();
    std::vector<float> l (256), r (256);
    float* io[] = { l.data(), r.data() };
    ParameterChanges changes;
    changes.add (sourceX, { { 0, 0.2 }, { 256, 0.7 } });
    plugin.process (io, io, 256, &changes);
    EXPECT_NEAR (plugin.controller->getParamNormalized (sourceX), 0.7, 1e-6);
    plugin.stop();
}

// A parameter's line as a host sends it: a point every 100 samples of the stream and on the first
// and last sample of every block, all on the one line.
void lineOn (Steinberg::Vst::ParamID id, double (*valueAt) (int), int start, int length, ParameterChanges& changes)
{
    std::vector<std::pair<int32, double>> points;
    for (int s = start; s < start + length; ++s)
        if (s % 100 == 99 || s == start || s == start + length - 1)
            points.emplace_back (s - start, valueAt (s));
    changes.add (id, std::move (points));
}

// Source X, Source Direction and Surface Blur on lines, and Source Y jumping at one sample.
void threeLinesAndAJump (int start, int length, ParameterChanges& changes)
{
    constexpr Steinberg::Vst::ParamID sourceY = 125606814, sourceDirection = 1865788836, blur = 3027047;
    lineOn (sourceX, [] (int s) { return std::min (1.0, 0.1 + s / (1.7 * rate)); }, start, length, changes);
    lineOn (sourceDirection, [] (int s) { return std::min (1.0, 0.3 + s / (2.3 * rate)); }, start, length, changes);
    lineOn (blur, [] (int s) { return std::max (0.0, 0.9 - s / (1.9 * rate)); }, start, length, changes);
    // The jump from where Source Y stands (its default, 0.56 normalised): the value held from the
    // block's start to the sample before, then the new one, as a host's lane sends a step.
    constexpr double held = 0.56;
    std::vector<std::pair<int32, double>> y;
    if (jumpSample - 1 >= start && jumpSample - 1 < start + length)
    {
        if (jumpSample - 1 > start)
            y.emplace_back (0, held);
        y.emplace_back (jumpSample - 1 - start, held);
    }
    if (jumpSample >= start && jumpSample < start + length)
        y.emplace_back (jumpSample - start, 0.85);
    if (! y.empty())
        changes.add (sourceY, std::move (y));
}

TEST (Vst3Adapter, ABounceIsTheSameAtBlockSizesThatAreNoMultipleOfFour)
{
    // REAPER, FL Studio and offline renders send 100, 441 or 1001 samples a block, with points at
    // every block's edges: a line's steps and the renderer's periodic work fall on the stream, a
    // point that goes on along its line moves nothing, and a jump lands at its sample.
    Session session;
    const auto input = noise (static_cast<int> (rate * 1.2));
    const auto reference = render (session, input, 512, 512, threeLinesAndAJump);
    expectTheSameAtBlockSizes (session, input, reference, { 100, 441, 1001, 4096 }, threeLinesAndAJump,
                               "three lines and a jump, 512");
    EXPECT_GT (largestDifference (reference, render (session, input, 512, 512, {})), 0.05f);
}

TEST (Vst3Adapter, AGlideSoundsTheSameAtBlockSizesOffTheShelfsGrid)
{
    // After a jump the source glides for a while, and the proximity shelf follows it every 32
    // samples: on the stream, not on the blocks, so blocks of 96, 160 or 1,000 samples sound as
    // blocks of 512.
    Session session;
    const auto input = noise (12000);
    const auto reference = render (session, input, 512, 512, sourceXJump);
    for (int blockSize : { 96, 160, 1000 })
    {
        const auto other = render (session, input, blockSize, blockSize, sourceXJump);
        const auto difference = largestDifference (reference, other);
        std::cout << "[ measured ] a jump and its glide, 512 vs " << blockSize << " samples a block: largest difference "
                  << difference << " from sample " << firstDifference (reference, other) << std::endl;
        EXPECT_EQ (difference, 0.0f) << blockSize;
    }
}

// K samples of silence before the same input leave the output after them as it is without them;
// a far source is heard from its first sample at its level, not swelling in (its trim starts where
// the placement puts it).
TEST (Vst3Adapter, SilenceBeforeTheInputChangesNothingAfterIt)
{
    Session session;
    const auto input = noise (24000);
    const auto renderAfter = [&] (int silence) {
        Plugin plugin (session.module, session.host);
        plugin.controller->setParamNormalized (sourceX, 0.1); // far to the left and ahead
        plugin.controller->setParamNormalized (125606814, 0.8);
        plugin.setup (rate, 512);
        plugin.start();
        Stereo out { std::vector<float> (input.left.size()), std::vector<float> (input.left.size()) };
        std::vector<float> l (512), r (512);
        float* io[] = { l.data(), r.data() };
        const auto total = silence + static_cast<int> (input.left.size());
        for (int start = 0; start < total; start += 512)
        {
            const auto n = std::min (512, total - start);
            for (int i = 0; i < n; ++i)
            {
                const auto at = start + i - silence;
                l[static_cast<size_t> (i)] = at >= 0 ? input.left[static_cast<size_t> (at)] : 0.0f;
                r[static_cast<size_t> (i)] = at >= 0 ? input.right[static_cast<size_t> (at)] : 0.0f;
            }
            plugin.process (io, io, n);
            for (int i = 0; i < n; ++i)
                if (const auto at = start + i - silence; at >= 0)
                {
                    out.left[static_cast<size_t> (at)] = l[static_cast<size_t> (i)];
                    out.right[static_cast<size_t> (at)] = r[static_cast<size_t> (i)];
                }
        }
        plugin.stop();
        return out;
    };
    const auto reference = renderAfter (0);
    for (const int k : { 1, 7, 100, 4410, 48000 })
    {
        const auto difference = largestDifference (reference, renderAfter (k));
        std::cout << "[ measured ] " << k << " samples of silence first: largest difference " << difference << std::endl;
        EXPECT_LE (difference, 1.0e-6f) << k;
    }
}

TEST (Vst3Adapter, AJumpStartsAtItsSampleWhateverTheBlockSize)
{
    Session session;
    const auto input = noise (8192);
    const auto still = render (session, input, 2048, 2048, {});
    for (int blockSize : { 32, 512, 2048 })
    {
        SCOPED_TRACE (blockSize);
        const auto jumped = render (session, input, blockSize, blockSize, sourceXJump);
        EXPECT_EQ (firstDifference (still, jumped), jumpSample);
        if (blockSize != 32)
            EXPECT_EQ (largestDifference (jumped, render (session, input, 32, 32, sourceXJump)), 0.0f);
    }
}

TEST (Vst3Adapter, BlocksLargerThanAnnouncedAndFlushesSoundAsInSizeBlocks)
{
    Session session;
    const auto input = noise (20000);
    const auto inSize = render (session, input, 256, 256, sourceXLine);
    // FL Studio's habit: 4,096-sample blocks after announcing 256.
    const auto larger = render (session, input, 4096, 256, sourceXLine);
    EXPECT_EQ (largestDifference (inSize, larger), 0.0f);
    for (auto* channel : { &larger.left, &larger.right })
        for (auto sample : *channel)
            ASSERT_TRUE (std::isfinite (sample) && std::abs (sample) < 2.0f);

    // In place, as many hosts run effects.
    EXPECT_EQ (largestDifference (inSize, render (session, input, 256, 256, sourceXLine, true)), 0.0f);

    // A flush (no samples, no buffers) between blocks takes its change: Mix to 0.3 from the
    // next block on, as when the point comes at that block's first sample.
    const auto withPointAt = [] (bool flushed) {
        return [flushed] (int start, int, ParameterChanges& changes) {
            if (start == 4096 && ! flushed)
                changes.add (mix, { { 0, 0.3 } });
        };
    };
    const auto pointed = render (session, input, 512, 512, withPointAt (false));
    Plugin plugin (session.module, session.host);
    plugin.setup (rate, 512);
    plugin.start();
    Stereo flushed { std::vector<float> (input.left.size()), std::vector<float> (input.left.size()) };
    std::vector<float> l (512), r (512);
    for (int start = 0; start < 20000; start += 512)
    {
        const auto n = std::min (512, 20000 - start);
        if (start == 4096)
        {
            ParameterChanges flush;
            flush.add (mix, { { 0, 0.3 } });
            EXPECT_EQ (plugin.process (nullptr, nullptr, 0, &flush), Steinberg::kResultOk);
        }
        std::copy_n (input.left.begin() + start, n, l.begin());
        std::copy_n (input.right.begin() + start, n, r.begin());
        float* io[] = { l.data(), r.data() };
        plugin.process (io, io, n);
        std::copy_n (l.begin(), n, flushed.left.begin() + start);
        std::copy_n (r.begin(), n, flushed.right.begin() + start);
    }
    plugin.stop();
    EXPECT_EQ (largestDifference (pointed, flushed), 0.0f);
}

TEST (Vst3Adapter, OutOfOrderCallsAndOddQueuesAreTakenSafely)
{
    Session session;
    Plugin plugin (session.module, session.host);
    ASSERT_TRUE (plugin.isValid());
    std::vector<float> l (256, 0.5f), r (256, 0.5f);
    float* io[] = { l.data(), r.data() };

    // Before any setup: silence, and the change is kept.
    ParameterChanges early;
    early.add (mix, { { 0, 0.25 } });
    EXPECT_EQ (plugin.process (io, io, 256, &early), Steinberg::kResultOk);
    EXPECT_EQ (l[10], 0.0f);
    EXPECT_NEAR (plugin.controller->getParamNormalized (mix), 0.25, 1e-6);

    // Rates the model cannot render at are refused; 64-bit samples are not offered.
    for (double refused : { 500.0, 999.0, 3072001.0 })
        EXPECT_EQ (plugin.setup (refused, 256), Steinberg::kResultFalse) << refused;
    EXPECT_EQ (plugin.processor->canProcessSampleSize (Steinberg::Vst::kSample64), Steinberg::kResultFalse);
    EXPECT_EQ (plugin.setup (rate, 256), Steinberg::kResultOk);
    plugin.start();

    // Points outside the block, unsorted, repeated, out of range and not numbers.
    ParameterChanges odd;
    odd.add (sourceX, { { 900, 0.9 }, { -5, 0.1 }, { 100, std::nan ("") }, { 100, 7.0 }, { 50, -3.0 }, { 50, 0.4 } });
    odd.add (0x7fff0001, { { 0, 0.5 } });
    odd.add (hostBypass, { { 255, 0.0 } });
    for (int i = 0; i < 20; ++i)
    {
        std::fill (l.begin(), l.end(), 0.5f);
        std::fill (r.begin(), r.end(), -0.5f);
        ASSERT_EQ (plugin.process (io, io, 256, &odd), Steinberg::kResultOk);
        for (size_t s = 0; s < 256; ++s)
            ASSERT_TRUE (std::isfinite (l[s]) && std::isfinite (r[s]));
    }
    EXPECT_NEAR (plugin.controller->getParamNormalized (sourceX), 0.4, 1e-6);

    // 64-bit buffers from a host that ignored the answer: refused, and its output is silence.
    std::vector<double> wide (256, 1.0);
    double* wideChannels[] = { wide.data(), wide.data() };
    Steinberg::Vst::AudioBusBuffers bus {};
    bus.numChannels = 2;
    bus.channelBuffers64 = wideChannels;
    Steinberg::Vst::ProcessData data {};
    data.symbolicSampleSize = Steinberg::Vst::kSample64;
    data.numSamples = 256;
    data.numInputs = data.numOutputs = 1;
    data.inputs = data.outputs = &bus;
    EXPECT_EQ (plugin.processor->process (data), Steinberg::kResultFalse);
    EXPECT_EQ (wide[10], 0.0);
    plugin.stop();

    // A saved state whose trailer declares two billion properties and holds none: taken at once,
    // as the state it wraps, with the host's bypass off.
    {
        auto state = plugin.getState();
        state.resize (state.size() - 15 - 8 - 8 - 29); // this build's own trailer off
        const auto forged = withTrailer (state, std::string ("JUCEPrivateData\0\x04\xff\xff\xff\x7f", 21));
        EXPECT_EQ (plugin.setState (forged), Steinberg::kResultOk);
        EXPECT_NEAR (plugin.controller->getParamNormalized (sourceX), 0.4, 1e-6);
        EXPECT_EQ (plugin.controller->getParamNormalized (hostBypass), 0.0);
    }

    // Bytes that are no state of ours, bare or followed by a trailer whose bypass is on: not
    // taken, the host is told so, and nothing changes, the host's bypass included.
    {
        const std::vector<char> foreign (64, 'x');
        const auto bypassOn = withTrailer (foreign, std::string ("JUCEPrivateData\0\x01\x01" "Bypass\0\x01\x01\x02\0", 29));
        for (const auto* bytes : { &foreign, &bypassOn })
        {
            EXPECT_EQ (plugin.setState (*bytes), Steinberg::kResultFalse);
            EXPECT_NEAR (plugin.controller->getParamNormalized (sourceX), 0.4, 1e-6);
            EXPECT_EQ (plugin.controller->getParamNormalized (hostBypass), 0.0);
        }
    }

    // A new rate between activations: the renderer is set up for it (its tail, in samples, follows).
    const auto tailAt48k = plugin.processor->getTailSamples();
    ASSERT_EQ (plugin.setup (96000.0, 256), Steinberg::kResultOk);
    plugin.start();
    EXPECT_NEAR (static_cast<double> (plugin.processor->getTailSamples()), 2.0 * tailAt48k, 2.0);
    std::fill (l.begin(), l.end(), 0.5f);
    ASSERT_EQ (plugin.process (io, io, 256), Steinberg::kResultOk);
    for (size_t s = 0; s < 256; ++s)
        ASSERT_TRUE (std::isfinite (l[s]) && std::abs (l[s]) < 2.0f);
    plugin.stop();
}

TEST (Vst3Adapter, ProcessingAllocatesNothingAndTakesNoLockWithAutomation)
{
    if (! ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "the allocator cannot be counted in this build";
    Session session;
    Plugin plugin (session.module, session.host);
    ASSERT_TRUE (plugin.isValid());
    plugin.setup (rate, 64);
    plugin.start();

    ScopedAllocationCount::attributeTo ("/Tessaravine.so");
    ScopedLockCount::attributeTo ("/Tessaravine.so");
    std::vector<float> l (4096), r (4096);
    float* io[] = { l.data(), r.data() };
    ParameterChanges changes;
    size_t allocations = 0, locks = 0;
    int start = 0;
    for (int block = 0; block < 3000; ++block)
    {
        // Every kind of block: in size and far larger, with lines on two parameters, a jump, the
        // host's bypass switching, and flushes.
        const auto n = block % 10 == 9 ? 4096 : (block % 10 == 8 ? 0 : 64);
        changes.clear();
        sourceXLine (start, std::max (n, 1), changes);
        changes.add (mix, { { 0, 0.5 + 0.001 * (block % 7) }, { std::max (n - 1, 0), 0.9 } });
        changes.add (hostBypass, { { 0, block % 50 == 0 ? 1.0 : 0.0 } });
        for (size_t s = 0; s < l.size(); ++s)
            l[s] = r[s] = static_cast<float> (std::sin (0.01 * static_cast<double> (start + static_cast<int> (s))));
        {
            ScopedAllocationCount count;
            ScopedLockCount lockCount;
            plugin.process (n > 0 ? io : nullptr, n > 0 ? io : nullptr, n, &changes);
            allocations += count.allocationsInModule();
            locks += lockCount.locksInModule();
        }
        start += n;
    }
    ScopedAllocationCount::attributeTo (nullptr);
    ScopedLockCount::attributeTo (nullptr);
    plugin.stop();
    std::cout << "[ measured ] 3000 automated process calls inside the VST3 module: " << allocations
              << " allocations, " << locks << " locks" << std::endl;
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
}


// The render tool's automation file and a host's lanes of the same lines: the same sound, to the
// bit. Source X holds, then runs from 0 to 0.5 over 32,768 samples (a line whose values a float
// holds on every sample of the grid), and Source Y jumps at sample 12,001, between two of the grid.
namespace
{
constexpr int lineStart = 4096, lineEnd = lineStart + 32768, yJumpSample = 12001;
}

TEST (Vst3Adapter, TheRenderToolsAutomationSoundsAsAHostsLanes)
{
    constexpr Steinberg::Vst::ParamID sourceY = 125606814;
    const auto input = noise (40000);
    const auto lanes = [] (int start, int length, ParameterChanges& changes) {
        const auto xAt = [] (int s) { return 0.5 + std::clamp (s - lineStart, 0, lineEnd - lineStart) / (4.0 * (lineEnd - lineStart)); };
        std::vector<std::pair<int32, double>> x;
        for (int s = start; s < start + length; ++s)
            if (s == start || s == start + length - 1 || s == lineStart || s == lineEnd)
                x.emplace_back (s - start, xAt (s));
        changes.add (sourceX, std::move (x));
        std::vector<std::pair<int32, double>> y;
        if (yJumpSample - 1 >= start && yJumpSample - 1 < start + length)
            y.emplace_back (yJumpSample - 1 - start, 0.56);
        if (yJumpSample >= start && yJumpSample < start + length)
            y.emplace_back (yJumpSample - start, 0.9);
        if (! y.empty())
            changes.add (sourceY, std::move (y));
    };
    Session session;
    const auto hosted = render (session, input, 512, 512, lanes);

    juce::TemporaryFile in (".wav"), out (".wav"), automation (".txt");
    {
        juce::AudioBuffer<float> audio (2, static_cast<int> (input.left.size()));
        audio.copyFrom (0, 0, input.left.data(), audio.getNumSamples());
        audio.copyFrom (1, 0, input.right.data(), audio.getNumSamples());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (in.getFile().createOutputStream().release(), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    automation.getFile().replaceWithText (juce::String (lineStart / rate, 12) + " sourceX 0\n" + juce::String (lineEnd / rate, 12) + " sourceX 0.5\n"
                                          + juce::String (yJumpSample / rate, 12) + " sourceY 0.12\n"
                                          + juce::String (yJumpSample / rate, 12) + " sourceY 0.8\n");
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { TESSARAVINE_RENDER_TOOL, in.getFile().getFullPathName(), out.getFile().getFullPathName(),
                                                 "--automation", automation.getFile().getFullPathName(), "--bits", "32",
                                                 "--keep-length", "--quiet" }));
    const auto printed = tool.readAllProcessOutput();
    ASSERT_EQ (tool.getExitCode(), 0u) << printed;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (out.getFile().createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> rendered (2, static_cast<int> (reader->lengthInSamples));
    reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true);
    ASSERT_EQ (rendered.getNumSamples(), static_cast<int> (input.left.size()));
    const Stereo tool_ { { rendered.getReadPointer (0), rendered.getReadPointer (0) + rendered.getNumSamples() },
                         { rendered.getReadPointer (1), rendered.getReadPointer (1) + rendered.getNumSamples() } };
    std::cout << "[ measured ] render tool vs the VST3 with the same lines: largest difference "
              << largestDifference (hosted, tool_) << " from sample " << firstDifference (hosted, tool_) << std::endl;
    EXPECT_EQ (largestDifference (hosted, tool_), 0.0f);
}
