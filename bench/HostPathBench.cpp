// tessaravine-host-bench: what a VST3 host pays per block for the built module, through the
// VST3 interfaces alone (the same raw host the tests drive it with), at 64 and 512 samples a
// block, with the parameters still and with automation in every block. Any module can be
// measured, so two builds can be set side by side:
//
//     tessaravine-host-bench [--seconds N] [--only BLOCKSIZE still|automated] MODULE...
//
// Under callgrind, --only one case gives a repeatable count of instructions per case.
#include "ThreadCpuClock.h"
#include "harness/RawVst3Host.h"
#include "harness/RepeatableNoise.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

using namespace rawvst3;

namespace
{
constexpr double rate = 48000.0;
constexpr Steinberg::Vst::ParamID sourceX = 125606813, sourceY = 125606814;

struct Figures
{
    double microsecondsPerBlock = 0, realTimeFactor = 0;
};

// CPU time of the calling thread over `seconds` of audio, in blocks of blockSize.
Figures measure (Module& module, int blockSize, bool automated, double seconds)
{
    HostApplication host;
    Plugin plugin (module, host);
    if (! plugin.isValid())
        return {};
    plugin.setup (rate, blockSize);
    plugin.start();

    std::vector<float> left (static_cast<size_t> (blockSize)), right (static_cast<size_t> (blockSize));
    float* io[] = { left.data(), right.data() };
    const auto blocks = static_cast<long> (seconds * rate / blockSize);
    ParameterChanges changes;
    RepeatableNoise noise { 1 };
    double busy = 0.0;
    long position = 0;
    for (long b = -200; b < blocks; ++b) // the first 200 blocks warm the caches up
    {
        for (int i = 0; i < blockSize; ++i)
            left[static_cast<size_t> (i)] = right[static_cast<size_t> (i)] = noise.next();
        changes.clear();
        if (automated)
        {
            // The source circles the listener once every four seconds: a point at each end of the block.
            const auto at = [&] (long sample, double phase) { return 0.5 + 0.4 * std::sin (2.0 * M_PI * (sample / (4.0 * rate) + phase)); };
            const long last = position + blockSize - 1;
            changes.add (sourceX, { { 0, at (position, 0.0) }, { blockSize - 1, at (last, 0.0) } });
            changes.add (sourceY, { { 0, at (position, 0.25) }, { blockSize - 1, at (last, 0.25) } });
        }
        const auto start = threadCpuSeconds();
        plugin.process (io, io, blockSize, &changes);
        if (b >= 0)
            busy += threadCpuSeconds() - start;
        position += blockSize;
    }
    plugin.stop();
    const auto perBlock = busy / static_cast<double> (blocks) - emptyTimingSeconds();
    return { perBlock * 1e6, (blockSize / rate) / perBlock };
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 20.0;
    int onlyBlockSize = 0;
    std::string onlyCase;
    std::vector<std::string> modules;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--only") == 0 && i + 2 < argc)
        {
            onlyBlockSize = std::atoi (argv[++i]);
            onlyCase = argv[++i];
        }
        else
            modules.emplace_back (argv[i]);
    }
    if (modules.empty() || seconds <= 0.0)
    {
        std::cerr << "usage: tessaravine-host-bench [--seconds N] MODULE..." << std::endl;
        return 2;
    }

    std::cout << std::fixed << std::setprecision (2);
    for (const auto& path : modules)
    {
        Module module (path);
        if (module.factory == nullptr)
        {
            std::cerr << "tessaravine-host-bench: cannot load " << path << std::endl;
            return 1;
        }
        std::cout << path << '\n';
        for (int blockSize : { 64, 512 })
            for (bool automated : { false, true })
            {
                if (onlyBlockSize != 0 && (blockSize != onlyBlockSize || (onlyCase == "automated") != automated))
                    continue;
                const auto f = measure (module, blockSize, automated, seconds);
                std::cout << "  " << std::setw (3) << blockSize << " samples, " << (automated ? "automated" : "still    ")
                          << ": " << std::setw (8) << f.microsecondsPerBlock << " us a block, " << std::setw (7)
                          << f.realTimeFactor << "x real time" << std::endl;
            }
    }
    return 0;
}
