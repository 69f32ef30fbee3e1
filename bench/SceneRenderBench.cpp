// What a whole scene costs the render tool: N moving sources of generated noise (no file I/O),
// rendered into a WAV writer that discards its bytes, at one thread and at one per core. Prints
// the wall time, the real-time factor and the process's peak memory.
//
// Usage: tessaravine-scene-bench [--sources N] [--seconds S]
#include "tools/render/MixRender.h"

#include <chrono>
#include <iostream>
#include <sys/resource.h>
#include <thread>

using namespace tessaravine;

namespace
{
// Counts what it is given and keeps none of it.
class DiscardingStream final : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition (juce::int64 position) override
    {
        at = position;
        return true;
    }
    juce::int64 getPosition() override { return at; }
    bool write (const void*, size_t bytes) override
    {
        at += static_cast<juce::int64> (bytes);
        return true;
    }

private:
    juce::int64 at = 0;
};

double peakMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_maxrss) / 1024.0;
}

MixPlan sceneOf (int sources, double seconds, int threads)
{
    constexpr double rate = 48000.0;
    MixPlan plan;
    plan.sampleRate = rate;
    plan.threads = threads;
    const auto frames = static_cast<juce::int64> (seconds * rate);
    for (int s = 0; s < sources; ++s)
    {
        // Noise generated from its frame number, so any chunk is the same whenever it is pulled.
        plan.inputs.push_back ({ [s] (juce::AudioBuffer<float>& block, juce::int64 start) -> std::optional<UsageError> {
                                    for (int i = 0; i < block.getNumSamples(); ++i)
                                    {
                                        auto x = static_cast<juce::uint32> (start + i) * 2654435761u
                                               + static_cast<juce::uint32> (s) * 40503u;
                                        x ^= x >> 15;
                                        x *= 2246822519u;
                                        x ^= x >> 13;
                                        block.setSample (0, i, (static_cast<float> (x & 0xffff) / 32768.0f - 1.0f) * 0.1f);
                                    }
                                    return std::nullopt;
                                },
                                 frames, 1, 0 });
        MixSource source;
        source.name = "source " + juce::String (s);
        source.input = static_cast<size_t> (s);
        source.setup.sampleRate = rate;
        source.setup.parameterValues = { { "sourceX", 0.0f }, { "sourceY", 0.3f } };
        source.setup.orbit = OrbitMotion { 4.0 + s * 0.25, 0.2f + 0.02f * static_cast<float> (s % 20) };
        plan.sources.push_back (source);
    }
    return plan;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    int sources = 32;
    double seconds = 60.0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]);
        if (option == "--sources")
            sources = juce::jlimit (1, 1024, juce::String (argv[i + 1]).getIntValue());
        else if (option == "--seconds")
            seconds = juce::jlimit (1.0, 3600.0, juce::String (argv[i + 1]).getDoubleValue());
    }
    const auto cores = static_cast<int> (std::max (1u, std::thread::hardware_concurrency()));
    std::cout << "scene of " << sources << " moving sources, " << seconds << " s at 48 kHz\n";
    for (const int threads : { 1, cores })
    {
        const auto plan = sceneOf (sources, seconds, threads);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new DiscardingStream(), plan.sampleRate, 2, 24, {}, 0));
        const auto started = std::chrono::steady_clock::now();
        const auto rendered = renderMix (plan, *writer);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        if (std::holds_alternative<UsageError> (rendered))
            return 1;
        std::cout << "  " << threads << " thread" << (threads == 1 ? " " : "s") << ": " << juce::String (took.count(), 2) << " s, "
                  << juce::String (seconds / took.count(), 1) << "x real time, peak memory so far " << juce::roundToInt (peakMegabytes())
                  << " MB\n";
    }
    return 0;
}
