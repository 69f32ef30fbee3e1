// tessaravine-session-bench: a host's session of N instances of the built VST3, all processed on
// one thread one after the other, as a host processes the plug-ins of its tracks. Prints what one
// instance costs, how much of a core each block of the whole session takes (percentiles: what a
// host's deadline sees), the allocations on that thread and the memory an instance takes.
//
//     tessaravine-session-bench [--instances N] [--block SAMPLES] [--seconds S] [--mode still|moving] MODULE
#include "ThreadCpuClock.h"
#include "support/AllocationCounter.h"
#include "support/RawVst3Host.h"
#include "support/RepeatableNoise.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace rawvst3;

namespace
{
constexpr double rate = 48000.0;
constexpr Steinberg::Vst::ParamID sourceX = 125606813, sourceY = 125606814;

double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double> (resident) * 4096.0 / (1024.0 * 1024.0);
}

double percentile (std::vector<double> values, double fraction)
{
    const auto at = values.begin() + static_cast<long> (fraction * static_cast<double> (values.size() - 1));
    std::nth_element (values.begin(), at, values.end());
    return *at;
}

void runSession (Module& module, int instances, int blockSize, double seconds, bool moving)
{
    HostApplication host;
    const auto before = residentMegabytes();
    std::vector<std::unique_ptr<Plugin>> plugins;
    for (int i = 0; i < instances; ++i)
    {
        plugins.push_back (std::make_unique<Plugin> (module, host));
        if (! plugins.back()->isValid())
        {
            std::cerr << "tessaravine-session-bench: instance " << i << " did not start" << std::endl;
            return;
        }
        plugins.back()->setup (rate, blockSize);
        plugins.back()->start();
    }

    std::vector<float> left (static_cast<size_t> (blockSize)), right (static_cast<size_t> (blockSize));
    float* io[] = { left.data(), right.data() };
    const auto blocks = static_cast<long> (seconds * rate / blockSize);
    RepeatableNoise noise { 1 };
    std::vector<ParameterChanges> changes (static_cast<size_t> (instances));
    std::vector<double> blockSeconds;
    blockSeconds.reserve (static_cast<size_t> (blocks));
    const auto emptyTiming = emptyTimingSeconds();
    std::size_t allocations = 0;
    double perInstanceMegabytes = 0.0;
    long position = 0;
    for (long b = -100; b < blocks; ++b) // the first 100 blocks warm the caches up
    {
        // Each instance's source circles the listener at its own pace: a point at each end of the block.
        for (int i = 0; i < instances && moving; ++i)
        {
            auto& c = changes[static_cast<size_t> (i)];
            c.clear();
            const auto at = [&] (long sample, double phase) {
                return 0.5 + 0.4 * std::sin (2.0 * M_PI * (sample / ((3.0 + 0.05 * i) * rate) + phase));
            };
            const long last = position + blockSize - 1;
            c.add (sourceX, { { 0, at (position, 0.0) }, { blockSize - 1, at (last, 0.0) } });
            c.add (sourceY, { { 0, at (position, 0.25) }, { blockSize - 1, at (last, 0.25) } });
        }
        const ScopedAllocationCount counted;
        const auto start = threadCpuSeconds();
        for (int i = 0; i < instances; ++i)
        {
            for (int s = 0; s < blockSize; ++s)
                left[static_cast<size_t> (s)] = right[static_cast<size_t> (s)] = noise.next();
            plugins[static_cast<size_t> (i)]->process (io, io, blockSize, moving ? &changes[static_cast<size_t> (i)] : nullptr);
        }
        const auto busy = threadCpuSeconds() - start - emptyTiming;
        if (b == -1)
            perInstanceMegabytes = (residentMegabytes() - before) / instances; // once every buffer has been touched
        if (b >= 0)
        {
            blockSeconds.push_back (busy);
            allocations += counted.allocations();
        }
        position += blockSize;
    }
    for (auto& plugin : plugins)
        plugin->stop();

    double total = 0.0;
    for (const auto s : blockSeconds)
        total += s;
    const auto blockLength = blockSize / rate;
    std::cout << "  " << std::setw (4) << instances << " instances, " << std::setw (3) << blockSize << "-sample blocks, "
              << (moving ? "moving" : "still ") << ": " << std::setw (6)
              << total / (static_cast<double> (blocks) * blockSize * instances) * 1e9 << " ns a frame an instance; "
              << "a block takes p50/p99/p99.9 " << percentile (blockSeconds, 0.5) / blockLength << " / "
              << percentile (blockSeconds, 0.99) / blockLength << " / " << percentile (blockSeconds, 0.999) / blockLength
              << " of a core; " << allocations << " allocations on the audio thread";
    // The heap a later session reuses says nothing of what an instance takes.
    static bool firstSession = true;
    if (firstSession)
        std::cout << "; " << perInstanceMegabytes << " MB an instance";
    firstSession = false;
    std::cout << std::endl;
}
} // namespace

int main (int argc, char** argv)
{
    int instances = 64, blockSize = 64;
    double seconds = 10.0;
    std::string mode;
    std::string path;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--instances" && i + 1 < argc)
            instances = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--block" && i + 1 < argc)
            blockSize = std::clamp (std::atoi (argv[++i]), 1, 8192);
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (arg == "--mode" && i + 1 < argc)
            mode = argv[++i];
        else
            path = arg;
    }
    if (path.empty() || seconds <= 0.0 || (! mode.empty() && mode != "still" && mode != "moving"))
    {
        std::cerr << "usage: tessaravine-session-bench [--instances N] [--block SAMPLES] [--seconds S] [--mode still|moving] MODULE"
                  << std::endl;
        return 2;
    }
    Module module (path);
    if (module.factory == nullptr)
    {
        std::cerr << "tessaravine-session-bench: cannot load " << path << std::endl;
        return 1;
    }
    if (! ScopedAllocationCount::isAvailable())
        std::cout << "(allocations are not counted in this build)\n";
    std::cout << std::fixed << std::setprecision (2) << path << '\n';
    for (const bool moving : { false, true })
        if (mode.empty() || (mode == "moving") == moving)
            runSession (module, instances, blockSize, seconds, moving);
    return 0;
}
