// tessaravine-bench: CPU cost of the plug-in's processor per stereo output frame, per scenario.
#include "plugin/TessaravineAudioProcessor.h"
#include "support/AllocationCounter.h"
#include "ThreadCpuClock.h"

#include <ctime>
#include <iomanip>
#include <iostream>

using namespace tessaravine;

namespace
{
void set (TessaravineAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

enum class Scenario
{
    settled,  // parameters fixed after a warm-up
    moving,   // every placement parameter automated every block, a little at a time, as a host does
    gliding,  // targets jump every block: the source moves through the smoothers inside each block
    bypass
};

const char* nameOf (Scenario s)
{
    switch (s)
    {
        case Scenario::settled: return "settled";
        case Scenario::moving: return "moving";
        case Scenario::gliding: return "gliding";
        case Scenario::bypass: return "bypass";
    }
    return "?";
}

struct Result
{
    double nsPerFrame = 0, realTimeFactor = 0;
    size_t allocations = 0;
};

Result run (Scenario scenario, int blockSize, double seconds)
{
    constexpr double rate = 48000.0;
    TessaravineAudioProcessor processor;
    set (processor, "sourceX", 0.3f);
    set (processor, "sourceY", 0.2f);
    set (processor, "sourceDirection", -120.0f);
    if (scenario == Scenario::bypass)
        set (processor, "bypass", 1.0f);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (7);
    const auto fill = [&] {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    };

    const int warmUpBlocks = static_cast<int> (rate / blockSize); // one second
    const int blocks = juce::jmax (1, static_cast<int> (seconds * rate / blockSize));
    double cpu = 0.0;
    size_t allocations = 0;
    const double emptyTiming = emptyTimingSeconds();

    for (int block = -warmUpBlocks; block < blocks; ++block)
    {
        const double t = (block + warmUpBlocks) * blockSize / rate;
        if (scenario == Scenario::moving)
        {
            set (processor, "sourceX", static_cast<float> (0.4 * std::sin (t)));
            set (processor, "sourceY", static_cast<float> (0.4 * std::cos (t)));
            set (processor, "sourceDirection", static_cast<float> (std::fmod (t * 40.0, 360.0) - 180.0));
            set (processor, "listenerDirection", static_cast<float> (20.0 * std::sin (t * 0.5)));
            set (processor, "blur", static_cast<float> (0.5 + 0.3 * std::sin (t * 0.3)));
        }
        else if (scenario == Scenario::gliding)
        {
            set (processor, "sourceX", random.nextFloat() * 2.0f - 1.0f);
            set (processor, "sourceY", random.nextFloat() * 2.0f - 1.0f);
            set (processor, "sourceDirection", random.nextFloat() * 360.0f - 180.0f);
            set (processor, "listenerDirection", random.nextFloat() * 360.0f - 180.0f);
            set (processor, "blur", random.nextFloat());
        }
        fill();

        if (block < 0)
        {
            processor.processBlock (buffer, midi);
            continue;
        }
        ScopedAllocationCount count;
        const double start = threadCpuSeconds();
        processor.processBlock (buffer, midi);
        cpu += threadCpuSeconds() - start - emptyTiming;
        allocations += count.allocations();
    }

    const double frames = static_cast<double> (blocks) * blockSize;
    return { cpu / frames * 1e9, frames / rate / cpu, allocations };
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    double seconds = 10.0;
    juce::String only;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--seconds" && i + 1 < argc)
            seconds = juce::jmax (0.01, juce::String (argv[++i]).getDoubleValue());
        else if (arg == "--scenario" && i + 1 < argc)
            only = argv[++i];
#if TESSARAVINE_MODEL_MATH_AVX
        else if (arg == "--sse2")
            model_math::avx::enabled = false;
#endif
        else
        {
            std::cout << "Usage: tessaravine-bench [--scenario settled|moving|gliding|bypass] [--seconds S] [--sse2]\n"
                         "Prints CPU nanoseconds per stereo frame at 48 kHz, the real-time factor and the heap\n"
                         "allocations made while processing, for blocks of 64 and 512 samples. --sse2 takes the\n"
                         "SSE2 build of the moving runs where the processor also has AVX2.\n";
            return arg == "--help" ? 0 : 2;
        }
    }

    std::cout << std::left << std::setw (10) << "scenario" << std::setw (7) << "block" << std::setw (12) << "ns/frame"
              << std::setw (14) << "real-time x" << "allocations\n";
    for (auto scenario : { Scenario::settled, Scenario::moving, Scenario::gliding, Scenario::bypass })
    {
        if (only.isNotEmpty() && only != nameOf (scenario))
            continue;
        for (int blockSize : { 64, 512 })
        {
            const auto r = run (scenario, blockSize, seconds);
            std::cout << std::left << std::setw (10) << nameOf (scenario) << std::setw (7) << blockSize << std::setw (12)
                      << std::fixed << std::setprecision (1) << r.nsPerFrame << std::setw (14) << std::setprecision (0)
                      << r.realTimeFactor << r.allocations << "\n";
        }
    }
    return 0;
}
