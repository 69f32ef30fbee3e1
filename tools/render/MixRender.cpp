/*
 * Renders the plan chunk by chunk into the mix and its stems. For each chunk the calling thread
 * pulls the inputs, then several threads copy each source out of its input, apply its gains and
 * render it into a stereo block of its own. Back on the calling thread the blocks are summed,
 * counted for clipping and written. A signal is looked for once a chunk, between reading and
 * rendering. The plan needs at least one source, since the sum starts from the first one's block.
 */
#include "MixRender.h"

#include "Interruption.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace tessaravine
{
namespace
{
juce::int64 countClipped (const juce::AudioBuffer<float>& block, int n)
{
    // Exactly 1.0 or -1.0 is not counted. Only the first `n` frames are looked at, as the last
    // chunk fills just part of the buffer.
    juce::int64 clipped = 0;
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (auto* p = block.getReadPointer (c), *end = p + n; p != end; ++p)
            clipped += std::abs (*p) > 1.0f ? 1 : 0;
    return clipped;
}

// Chunks of whole blocks, as long as memory for every source's chunk stays modest.
int chunkFramesFor (const MixPlan& plan)
{
    constexpr size_t budgetBytes = 64 * 1024 * 1024;
    // Two floats a frame are reckoned for each source and input. With 1024 of them a frame takes
    // 8192 bytes, so the budget gives 8192 frames, or 16 blocks of 512; with few, the cap of 65536
    // frames applies.
    const auto perFrame = sizeof (float) * 2 * (plan.sources.size() + plan.inputs.size());
    const auto frames = std::clamp<size_t> (budgetBytes / perFrame, 1, 65536);
    return static_cast<int> (std::max<size_t> (1, frames / static_cast<size_t> (plan.blockSize))) * plan.blockSize;
}

void applyGains (float* samples, int n, juce::int64 start, const std::vector<GainPoint>& points)
{
    // The search starts afresh from `start`, so no place has to be kept between chunks. The points
    // must be in time order, and there must be at least one.
    auto next = std::upper_bound (points.begin(), points.end(), start,
                                  [] (juce::int64 sample, const GainPoint& p) { return sample < p.sample; });
    for (int i = 0; i < n; ++i)
    {
        const auto sample = start + i;
        // Of two points at one sample both are passed and the later one counts, which makes a jump
        // and keeps the division below from being by zero. Between gain 1.0 at sample 0 and 0.5 at
        // sample 100, sample 50 gets 0.75.
        while (next != points.end() && next->sample <= sample)
            ++next;
        float gain;
        if (next == points.begin())
            gain = next->gain;
        else if (next == points.end())
            gain = std::prev (next)->gain;
        else
        {
            const auto& from = *std::prev (next);
            const auto along = static_cast<double> (sample - from.sample) / static_cast<double> (next->sample - from.sample);
            gain = static_cast<float> (from.gain + (static_cast<double> (next->gain) - from.gain) * along);
        }
        samples[i] *= gain;
    }
}

// Runs `job (i)` for every i below `count` on up to `threads` threads, the caller's among them.
void runOnThreads (size_t count, int threads, const std::function<void (size_t)>& job)
{
    // Threads take the next index as they become free, so each job runs once and a long one does
    // not hold up the rest.
    std::atomic<size_t> next { 0 };
    const auto work = [&] {
        for (auto i = next++; i < count; i = next++)
            job (i);
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads && static_cast<size_t> (t) < count; ++t)
    {
        // A system that gives no more threads gets the work done on those it gave.
        try
        {
            helpers.emplace_back (work);
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
    // The caller works too, so the jobs get done even with no helper. The joins must come before
    // the return, as the helpers use this function's locals.
    work();
    for (auto& helper : helpers)
        helper.join();
}
} // namespace

std::optional<UsageError> interruptionError()
{
    if (const auto signal = Interruption::signalReceived())
        return UsageError { "interrupted by signal " + juce::String (signal) + "; the unfinished output was removed" };
    return std::nullopt;
}

std::variant<RenderSummary, UsageError> renderMix (const MixPlan& plan, juce::AudioFormatWriter& mix,
                                                   const std::vector<juce::AudioFormatWriter*>& stems,
                                                   const ProgressCallback& progress)
{
    std::vector<std::unique_ptr<SourceRender>> renders;
    juce::int64 tail = 0;
    for (const auto& source : plan.sources)
    {
        if (source.direct)
        {
            // An empty entry keeps `renders` in step with plan.sources, which share one index
            // below.
            renders.emplace_back();
            continue;
        }
        auto created = SourceRender::create (source.setup);
        if (auto* error = std::get_if<UsageError> (&created))
            return *error;
        renders.push_back (std::move (std::get<std::unique_ptr<SourceRender>> (created)));
        tail = std::max (tail, renders.back()->tailSamples());
    }

    juce::int64 inputsEnd = 0;
    for (const auto& input : plan.inputs)
        inputsEnd = std::max (inputsEnd, input.startSample + input.lengthInFrames);
    // With inputs ending at 144000 and a longest tail of 4800, the mix is 148800 frames, or 144000
    // when the length is kept. At length 0 nothing is written.
    const auto length = inputsEnd + (plan.keepLength ? 0 : tail);

    const int chunk = chunkFramesFor (plan);
    std::vector<juce::AudioBuffer<float>> inputBlocks;
    for (const auto& input : plan.inputs)
        inputBlocks.emplace_back (input.numChannels, chunk);
    std::vector<juce::AudioBuffer<float>> sourceBlocks (plan.sources.size(), juce::AudioBuffer<float> (2, chunk));
    juce::AudioBuffer<float> sum (2, chunk);
    const bool integerOutput = mix.getBitsPerSample() < 32;

    RenderSummary summary;
    double lastReported = 0.0;
    for (juce::int64 start = 0; start < length; start += chunk)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (chunk, length - start));

        // The inputs' frames under this chunk, silence where an input has not begun or has ended.
        for (size_t i = 0; i < plan.inputs.size(); ++i)
        {
            const auto& input = plan.inputs[i];
            auto& block = inputBlocks[i];
            block.clear();
            // In a chunk of 65536 frames from 65536, an input of 10000 frames starting at 70000
            // fills frames 4464 to 14464, and is pulled from its own frame 0.
            const auto from = juce::jlimit<juce::int64> (0, n, input.startSample - start);
            const auto to = juce::jlimit<juce::int64> (0, n, input.startSample + input.lengthInFrames - start);
            if (to > from)
            {
                // This buffer owns no samples: it points into `block`, so the pull writes straight
                // to its place there.
                juce::AudioBuffer<float> frames (block.getArrayOfWritePointers(), input.numChannels, static_cast<int> (from),
                                                 static_cast<int> (to - from));
                if (auto error = input.pull (frames, start + from - input.startSample))
                    return *error;
            }
        }
        if (auto stopped = interruptionError())
            return *stopped;

        // Each job writes only its own block and renderer and just reads the shared input blocks,
        // so no lock is needed.
        runOnThreads (plan.sources.size(), plan.threads, [&] (size_t s) {
            const auto& source = plan.sources[s];
            const auto& input = inputBlocks[source.input];
            juce::AudioBuffer<float> block (sourceBlocks[s].getArrayOfWritePointers(), 2, n);
            block.clear();
            const auto taken = source.setup.inputChannels;
            for (int c = 0; c < taken; ++c)
            {
                // From first channel 4, the second is 5 unless the source names another, as a pair
                // need not be neighbours in the file.
                const auto channel = c == 1 && source.secondChannel >= 0 ? source.secondChannel : source.firstChannel + c;
                block.copyFrom (c, 0, input, channel, 0, n);
                if (source.gain != 1.0f)
                    block.applyGain (c, 0, n, source.gain);
                if (! source.gains.empty())
                    applyGains (block.getWritePointer (c), n, start, source.gains);
            }
            // A direct source skips the renderer: a mono one goes equally to both ears, a stereo
            // one as it is.
            if (source.direct && taken == 1)
                block.copyFrom (1, 0, block, 0, 0, n);
            else if (! source.direct)
                renders[s]->render (block);
        });

        // Summed in the plan's order, whatever order the threads finished in.
        sum.copyFrom (0, 0, sourceBlocks[0], 0, 0, n);
        sum.copyFrom (1, 0, sourceBlocks[0], 1, 0, n);
        // Float sums can differ with the order of adding, so a fixed order keeps the output the
        // same for any number of threads.
        for (size_t s = 1; s < plan.sources.size(); ++s)
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::add (sum.getWritePointer (c), sourceBlocks[s].getReadPointer (c), n);

        if (integerOutput)
            summary.clippedSamples += countClipped (sum, n);
        if (! mix.writeFromAudioSampleBuffer (sum, 0, n))
            return UsageError { "writing the output failed (is the disk full?)" };
        // Stems match sources by index; a null entry means that source has none.
        for (size_t s = 0; s < stems.size() && s < plan.sources.size(); ++s)
            if (stems[s] != nullptr && ! stems[s]->writeFromAudioSampleBuffer (sourceBlocks[s], 0, n))
                return UsageError { "writing the stem of '" + plan.sources[s].name + "' failed (is the disk full?)" };
        summary.samplesWritten += n;

        const double done = static_cast<double> (start + n) / static_cast<double> (length);
        if (progress && done - lastReported >= 0.1)
        {
            progress (done);
            lastReported = done;
        }
    }
    return summary;
}
} // namespace tessaravine
