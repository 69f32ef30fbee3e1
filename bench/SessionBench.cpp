// tessaravine-session-bench: a host's session of N instances of a built plug-in (the VST3's or the
// LV2's module), all processed on one thread one after the other, as a host processes the plug-ins
// of its tracks. Prints what one instance costs, how much of a core each block of the whole session
// takes (percentiles: what a host's deadline sees), the allocations on that thread, the memory an
// instance takes, and, played at the real-time pace, what the plug-ins' own threads cost beside it
// and how often they allocate.
//
//     tessaravine-session-bench [--instances N] [--block SAMPLES] [--seconds S]
//                               [--mode still|moving|tracked] [--real-time] MODULE
//
// Without --mode, a still session and a moving one.
#include "LoopbackTracker.h"
#include "ThreadCpuClock.h"
#include "formats/lv2/Lv2Ports.h"
#include "harness/AllocationCounter.h"
#include "harness/RawVst3Host.h"
#include "harness/RepeatableNoise.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tessaravine;

namespace
{
constexpr double rate = 48000.0;

enum class Mode
{
    still,
    moving, // every source circles the listener at its own pace
    tracked // still sources, a head tracker on loopback turning every listener 100 times a second
};

const char* nameOf (Mode m)
{
    return m == Mode::still ? "still" : (m == Mode::moving ? "moving" : "tracked");
}

double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double> (resident) * 4096.0 / (1024.0 * 1024.0);
}

double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1e-9;
}

double percentile (std::vector<double> values, double fraction)
{
    const auto at = values.begin() + static_cast<long> (fraction * static_cast<double> (values.size() - 1));
    std::nth_element (values.begin(), at, values.end());
    return *at;
}

// Where instance i's source is at a sample while it circles, as a parameter's normalised value
// (x and y on the plan run from -1 at 0 to 1 at 1).
double circling (int instance, long sample, double phase)
{
    return 0.5 + 0.4 * std::sin (2.0 * M_PI * (static_cast<double> (sample) / ((3.0 + 0.05 * instance) * rate) + phase));
}

// One instance as a host's track drives it: what the host sends with the next block (where a
// moving source is along it), then the block in place.
class Track
{
public:
    virtual ~Track() = default;
    virtual bool isValid() const = 0;
    virtual void automate (int frames, long position) = 0;
    virtual void process (float* const* io, int frames, bool moving) = 0;
};

class Vst3Track : public Track
{
public:
    Vst3Track (rawvst3::Module& module, rawvst3::HostApplication& host, int instance, int blockSize)
        : plugin (module, host), index (instance)
    {
        if (! plugin.isValid())
            return;
        plugin.setup (rate, blockSize);
        plugin.start();
    }
    ~Vst3Track() override
    {
        if (plugin.isValid())
            plugin.stop();
    }

    bool isValid() const override { return plugin.isValid(); }

    void automate (int frames, long position) override
    {
        // A point at each end of the block, as a host's automation lane sends them.
        changes.clear();
        const long last = position + frames - 1;
        changes.add (sourceX, { { 0, circling (index, position, 0.0) }, { frames - 1, circling (index, last, 0.0) } });
        changes.add (sourceY, { { 0, circling (index, position, 0.25) }, { frames - 1, circling (index, last, 0.25) } });
    }

    void process (float* const* io, int frames, bool moving) override
    {
        plugin.process (io, io, frames, moving ? &changes : nullptr);
    }

private:
    static constexpr Steinberg::Vst::ParamID sourceX = 125606813, sourceY = 125606814;
    rawvst3::Plugin plugin;
    rawvst3::ParameterChanges changes;
    int index;
};

// LV2's C API, as the smallest host drives it: control ports the host sets before each run.
class Lv2Module
{
public:
    explicit Lv2Module (const std::string& path) : library (dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (library != nullptr)
            if (auto* entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor")))
                descriptor = entry (0);
    }
    // Never unloaded: the instances' threads may outlive main's last line by a moment.
    const LV2_Descriptor* descriptor = nullptr;

private:
    void* library = nullptr;
};

class Lv2Track : public Track
{
public:
    Lv2Track (const LV2_Descriptor* d, int instance, int blockSize) : descriptor (d), index (instance), largestBlock (blockSize)
    {
        const auto urid = [this] (const char* uri) { return map.map (map.handle, uri); };
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                       urid ("http://lv2plug.in/ns/ext/atom#Int"), &largestBlock };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, nullptr };
        handle = descriptor->instantiate (descriptor, rate, "", features);
        if (handle == nullptr)
            return;
        for (uint32_t i = 0; i < lv2::numParameterPorts; ++i)
            controls[lv2::PortIndex::firstParameter + i] = parameterTable[i].defaultValue;
        controls[lv2::PortIndex::enabled] = 1.0f;
        for (uint32_t port = lv2::PortIndex::firstParameter; port < lv2::PortIndex::count; ++port)
            descriptor->connect_port (handle, port, &controls[port]);
        descriptor->activate (handle);
    }
    ~Lv2Track() override
    {
        if (handle != nullptr)
        {
            descriptor->deactivate (handle);
            descriptor->cleanup (handle);
        }
    }

    bool isValid() const override { return handle != nullptr; }

    void automate (int frames, long position) override
    {
        // Control ports hold one value a block: where the source is at the block's end.
        const long last = position + frames - 1;
        controls[lv2::portForParameter (ParameterIDs::sourceX)] = static_cast<float> (2.0 * circling (index, last, 0.0) - 1.0);
        controls[lv2::portForParameter (ParameterIDs::sourceY)] = static_cast<float> (2.0 * circling (index, last, 0.25) - 1.0);
    }

    void process (float* const* io, int frames, bool) override
    {
        using namespace lv2::PortIndex;
        for (const auto port : { audioInLeft, audioOutLeft })
            descriptor->connect_port (handle, port, io[0]);
        for (const auto port : { audioInRight, audioOutRight })
            descriptor->connect_port (handle, port, io[1]);
        descriptor->run (handle, static_cast<uint32_t> (frames));
    }

private:

    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = *static_cast<std::vector<std::string>*> (handle);
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    const LV2_Descriptor* descriptor;
    int index;
    int32_t largestBlock;
    std::vector<std::string> uris;
    LV2_URID_Map map { &uris, mapUri };
    LV2_Feature mapFeature { LV2_URID__map, &map };
    LV2_Options_Option options[2] {};
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Handle handle = nullptr;
    float controls[lv2::PortIndex::count] {};
};

struct Session
{
    int instances = 64, blockSize = 64;
    double seconds = 10.0;
    bool realTime = false;
};

template <typename MakeTrack>
void runSession (const Session& session, Mode mode, MakeTrack&& makeTrack)
{
    const auto before = residentMegabytes();
    std::vector<std::unique_ptr<Track>> tracks;
    for (int i = 0; i < session.instances; ++i)
    {
        tracks.push_back (makeTrack (i));
        if (! tracks.back()->isValid())
        {
            std::cerr << "tessaravine-session-bench: instance " << i << " did not start" << std::endl;
            return;
        }
    }

    const int blockSize = session.blockSize;
    std::vector<float> left (static_cast<size_t> (blockSize)), right (static_cast<size_t> (blockSize));
    float* const io[] = { left.data(), right.data() };
    const auto blocks = static_cast<long> (session.seconds * rate / blockSize);
    const auto blockLength = blockSize / rate;
    RepeatableNoise noise { 1 };
    std::vector<double> blockSeconds;
    blockSeconds.reserve (static_cast<size_t> (blocks));
    const auto emptyTiming = emptyTimingSeconds();
    const bool moving = mode == Mode::moving;
    std::size_t allocations = 0;
    double perInstanceMegabytes = 0.0;
    long position = 0;

    // What the plug-ins' own threads do meanwhile: everything the process does off this thread.
    double processCpuAtStart = 0.0, threadCpuAtStart = 0.0;
    std::size_t processAllocationsAtStart = 0;
    const ScopedAllocationCount thisThread;
    std::size_t thisThreadAtStart = 0;
    auto deadline = std::chrono::steady_clock::now();
    const auto started = [&] {
        processCpuAtStart = processCpuSeconds();
        threadCpuAtStart = threadCpuSeconds();
        processAllocationsAtStart = ScopedAllocationCount::inProcess();
        thisThreadAtStart = thisThread.allocations();
    };
    auto wallAtStart = std::chrono::steady_clock::now();

    for (long b = -100; b < blocks; ++b) // the first 100 blocks warm the caches up
    {
        if (b == 0)
        {
            started();
            wallAtStart = std::chrono::steady_clock::now();
        }
        for (auto& track : tracks)
            if (moving)
                track->automate (blockSize, position);
        const ScopedAllocationCount counted;
        const auto start = threadCpuSeconds();
        for (auto& track : tracks)
        {
            for (int s = 0; s < blockSize; ++s)
                left[static_cast<size_t> (s)] = right[static_cast<size_t> (s)] = noise.next();
            track->process (io, blockSize, moving);
        }
        const auto busy = threadCpuSeconds() - start - emptyTiming;
        if (b == -1)
            perInstanceMegabytes = (residentMegabytes() - before) / session.instances; // once every buffer has been touched
        if (b >= 0)
        {
            blockSeconds.push_back (busy);
            allocations += counted.allocations();
        }
        position += blockSize;
        if (session.realTime)
        {
            deadline += std::chrono::nanoseconds (static_cast<long> (blockLength * 1e9));
            std::this_thread::sleep_until (deadline);
        }
    }
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallAtStart).count();
    const double othersCpu = (processCpuSeconds() - processCpuAtStart) - (threadCpuSeconds() - threadCpuAtStart);
    const auto othersAllocations = (ScopedAllocationCount::inProcess() - processAllocationsAtStart)
                                 - (thisThread.allocations() - thisThreadAtStart);
    tracks.clear();

    double total = 0.0;
    for (const auto s : blockSeconds)
        total += s;
    std::cout << "  " << std::setw (4) << session.instances << " instances, " << std::setw (3) << blockSize
              << "-sample blocks, " << std::setw (7) << nameOf (mode) << ": " << std::setw (6)
              << total / (static_cast<double> (blocks) * blockSize * session.instances) * 1e9 << " ns a frame an instance; "
              << "a block takes p50/p99/p99.9 " << std::setprecision (3) << percentile (blockSeconds, 0.5) / blockLength
              << " / " << percentile (blockSeconds, 0.99) / blockLength << " / " << percentile (blockSeconds, 0.999) / blockLength
              << std::setprecision (2) << " of a core; " << allocations << " allocations on the audio thread";
    // The heap a later session reuses says nothing of what an instance takes.
    static bool firstSession = true;
    if (firstSession)
        std::cout << "; " << perInstanceMegabytes << " MB an instance";
    firstSession = false;
    if (session.realTime)
        std::cout << "; other threads " << std::setprecision (3) << othersCpu / wall * 100.0 << " % of a core, "
                  << std::setprecision (1) << static_cast<double> (othersAllocations) / wall << " allocations a second"
                  << std::setprecision (2);
    std::cout << std::endl;
}

bool endsWith (const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare (s.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    Session session;
    std::string modeName, path;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--instances" && i + 1 < argc)
            session.instances = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--block" && i + 1 < argc)
            session.blockSize = std::clamp (std::atoi (argv[++i]), 1, 8192);
        else if (arg == "--seconds" && i + 1 < argc)
            session.seconds = std::atof (argv[++i]);
        else if (arg == "--mode" && i + 1 < argc)
            modeName = argv[++i];
        else if (arg == "--real-time")
            session.realTime = true;
        else
            path = arg;
    }
    std::vector<Mode> modes;
    for (const auto m : { Mode::still, Mode::moving, Mode::tracked })
        if (modeName.empty() ? m != Mode::tracked : modeName == nameOf (m))
            modes.push_back (m);
    if (path.empty() || session.seconds <= 0.0 || modes.empty())
    {
        std::cerr << "usage: tessaravine-session-bench [--instances N] [--block SAMPLES] [--seconds S]\n"
                     "                                 [--mode still|moving|tracked] [--real-time] MODULE\n"
                     "MODULE is the .so in a built Tessaravine.vst3 or Tessaravine.lv2 bundle."
                  << std::endl;
        return 2;
    }

    // Head tracking is a setting in the user's folder, read as an instance starts: the tracked
    // session gets a scratch home of its own before the module loads.
    std::unique_ptr<LoopbackTracker> tracker;
    if (std::find (modes.begin(), modes.end(), Mode::tracked) != modes.end())
    {
        if (modes.size() > 1)
        {
            std::cerr << "tessaravine-session-bench: run --mode tracked on its own (its setting holds for the process)"
                      << std::endl;
            return 2;
        }
        tracker = std::make_unique<LoopbackTracker> (LoopbackTracker::Head::turning);
        tracker->start();
    }

    if (! ScopedAllocationCount::isAvailable())
        std::cout << "(allocations are not counted in this build)\n";
    std::cout << std::fixed << std::setprecision (2) << path << '\n';
    const bool lv2 = endsWith (std::filesystem::path (path).parent_path().string(), ".lv2");
    if (lv2)
    {
        static Lv2Module module (path);
        if (module.descriptor == nullptr)
        {
            std::cerr << "tessaravine-session-bench: cannot load " << path << std::endl;
            return 1;
        }
        for (const auto mode : modes)
            runSession (session, mode,
                        [&] (int i) { return std::make_unique<Lv2Track> (module.descriptor, i, session.blockSize); });
    }
    else
    {
        rawvst3::Module module (path);
        if (module.factory == nullptr)
        {
            std::cerr << "tessaravine-session-bench: cannot load " << path << std::endl;
            return 1;
        }
        rawvst3::HostApplication host;
        for (const auto mode : modes)
            runSession (session, mode, [&] (int i) { return std::make_unique<Vst3Track> (module, host, i, session.blockSize); });
    }
    return 0;
}
