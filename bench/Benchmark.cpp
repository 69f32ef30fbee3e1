// tessaravine-bench: CPU cost of the plug-in's processor per stereo output frame, per scenario.
#include "editor/TessaravineAudioProcessorEditor.h"
#include "formats/TessaravinePlugin.h"
#include "harness/AllocationCounter.h"
#include "LoopbackTracker.h"
#include "ThreadCpuClock.h"

#include <atomic>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <malloc.h>
#include <optional>
#include <utility>
#include <thread>

using namespace tessaravine;

namespace
{
// Takes the value in the parameter's own units, such as -120 degrees, not as a host's 0 to 1. The
// id must be one the processor has, since the pointer getParameter returns is dereferenced
// unchecked.
void set (TessaravineAudioProcessor& p, const char* id, float value)
{
    ParameterAccess::writeReal (*p.parameters.getParameter (id), value);
}

// A new scenario also needs a case in nameOf and an entry in main's list, and one in trackedHeadOf
// if it uses a tracker.
enum class Scenario
{
    settled,  // parameters fixed after a warm-up
    moving,   // every placement parameter automated every block, a little at a time, as a host does
    gliding,  // targets jump every block: the source moves through the smoothers inside each block
    bypass,
    tracked,  // settled, with a head tracker turning the listener 100 times a second
    still,    // settled, with a head tracker reporting a still head 100 times a second
    flooded,  // as still, with 9,900 junk datagrams a second more at the receiver
    scene     // settled, with 63 more instances in the process and 64 windows' worth of scene reads
};

// Read in both directions: by value to print the path in use, by name to parse --path.
constexpr std::pair<model_math::Path, const char*> pathNames[] = { { model_math::Path::sse2, "sse2" },
                                                                    { model_math::Path::avx2, "avx2" },
                                                                    { model_math::Path::avx512, "avx512" } };

const char* nameOf (model_math::Path path)
{
    for (const auto& [p, name] : pathNames)
        if (p == path)
            return name;
    return "?";
}

// The match is exact and case-sensitive. An empty result lets main refuse the name before any path
// is changed.
std::optional<model_math::Path> pathNamed (const juce::String& name)
{
    for (const auto& [p, n] : pathNames)
        if (name == n)
            return p;
    return std::nullopt;
}

const char* nameOf (Scenario s)
{
    switch (s)
    {
        case Scenario::settled: return "settled";
        case Scenario::moving: return "moving";
        case Scenario::gliding: return "gliding";
        case Scenario::bypass: return "bypass";
        case Scenario::tracked: return "tracked";
        case Scenario::still: return "still";
        case Scenario::flooded: return "flooded";
        case Scenario::scene: return "scene";
    }
    return "?";
}

struct Result
{
    // Both come from CPU time on the processing thread, not wall time, so pauses between blocks
    // don't count.
    double nsPerFrame = 0, realTimeFactor = 0;
    size_t allocations = 0;
    long heapGrowth = 0; // bytes in use on the heap after the run, less before it
};

// The head a scenario's tracker reports, if it has one.
std::optional<LoopbackTracker::Head> trackedHeadOf (Scenario s)
{
    if (s == Scenario::tracked)
        return LoopbackTracker::Head::turning;
    if (s == Scenario::still)
        return LoopbackTracker::Head::still;
    if (s == Scenario::flooded)
        return LoopbackTracker::Head::flooded;
    // Having no head also means that run() processes its blocks back to back, without sleeping
    // between them.
    return std::nullopt;
}

// 63 more instances, and a thread reading the scene as 64 windows repainting 30 times a second do.
class BusyScene
{
public:
    explicit BusyScene (Scenario s)
    {
        if (s != Scenario::scene)
            return;
        // Every instance is in the vector before the thread starts, and the vector isn't changed
        // afterwards, so the thread can use it without a lock.
        for (int i = 0; i < 63; ++i)
            others.push_back (makeTessaravinePlugin ({ false, false, {} }));
        reader = std::thread ([this] {
            while (running)
            {
                // One pass makes 64 separate reads, all through the first instance. The sleep
                // follows the work, so passes come slightly under 30 times a second, or roughly
                // 1,900 reads a second.
                for (int window = 0; window < 64; ++window)
                    reads += PluginServices::of (*others.front())->getSceneMembership().getScene().sources().size();
                std::this_thread::sleep_for (std::chrono::milliseconds (33));
            }
        });
    }
    ~BusyScene()
    {
        // The flag must be cleared before the join, or the join would never return. The join must
        // come before the members are destroyed, because the loop uses others.front() and
        // destroying a joinable std::thread terminates the program. The wait can last one 33 ms
        // sleep.
        running = false;
        if (reader.joinable())
            reader.join();
    }

private:
    std::vector<std::unique_ptr<TessaravineAudioProcessor>> others;
    std::atomic<bool> running { true };
    std::atomic<size_t> reads { 0 };
    std::thread reader;
};

// How long one window takes to paint its map, with `others` more instances in the scene.
double mapPaintMilliseconds (int others)
{
    std::vector<std::unique_ptr<TessaravineAudioProcessor>> scene;
    for (int i = 0; i < others; ++i)
    {
        scene.push_back (makeTessaravinePlugin ({ false, false, {} }));
        // setValueNotifyingHost takes a normalised value, unlike set() above. With 63 others the
        // sources spread evenly from 0 to 62/63, about 0.98, so they don't all sit on one spot.
        auto* x = scene.back()->parameters.getParameter ("sourceX");
        x->setValueNotifyingHost (static_cast<float> (i) / static_cast<float> (juce::jmax (1, others)));
    }
    const auto own = makeTessaravinePlugin ({ false, false, {} });
    // The caller owns the editor. It is declared after its processor so that it is destroyed
    // first, as JUCE requires.
    std::unique_ptr<juce::AudioProcessorEditor> editor (own->createEditor());
    auto& map = dynamic_cast<TessaravineAudioProcessorEditor&> (*editor).getSourceMap();
    juce::Image image (juce::Image::ARGB, map.getWidth(), map.getHeight(), true);
    constexpr int paints = 60;
    // This is wall time, averaged over all 60 paints with the first included, whereas run()
    // measures thread CPU time.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < paints; ++i)
    {
        juce::Graphics g (image);
        map.paintEntireComponent (g, false);
    }
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count() / paints;
}

long heapInUse()
{
    // Counts bytes in allocated blocks, so memory that was freed but is still held by malloc
    // doesn't show as growth.
    return static_cast<long> (mallinfo2().uordblks);
}

Result run (Scenario scenario, int blockSize, double seconds)
{
    constexpr double rate = 48000.0;
    std::optional<LoopbackTracker> tracker;
    // The tracker's constructor writes the settings file that switches head tracking on, so it has
    // to exist before the plug-in is made. Being declared first, it also outlives the plug-in.
    if (const auto head = trackedHeadOf (scenario))
        tracker.emplace (*head);
    const bool tracking = tracker.has_value();
    BusyScene busyScene (scenario);
    // The plug-in, in the scene; following the head and sharing across processes where the
    // scenario tracks a head.
    const auto plugin = makeTessaravinePlugin ({ tracking, tracking, {} });
    auto& processor = *plugin;
    set (processor, "sourceX", 0.3f);
    set (processor, "sourceY", 0.2f);
    set (processor, "sourceDirection", -120.0f);
    if (scenario == Scenario::bypass)
        set (processor, "bypass", 1.0f);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // The fixed seed repeats the same noise on every run with the same block size. Gliding draws
    // its targets from this generator too, so they repeat as well.
    juce::Random random (7);
    // Samples lie from -0.25 up to 0.25. The buffer is processed in place, so it needs fresh input
    // before each block.
    const auto fill = [&] {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    };

    // Rounded down to whole blocks: 750 of 64 samples, or 93 of 512.
    const int warmUpBlocks = static_cast<int> (rate / blockSize); // one second
    // At least one block is measured, so the divisions at the end have frames to work with. For
    // example, 0.01 s at 512 samples is 0.94 of a block, which would round to none.
    const int blocks = juce::jmax (1, static_cast<int> (seconds * rate / blockSize));
    double cpu = 0.0;
    size_t allocations = 0;
    // The cost of reading the clock twice, taken off each block below. It weighs most on short
    // blocks.
    const double emptyTiming = emptyTimingSeconds();
    if (tracking)
        tracker->start();
    long heapBefore = 0;

    // Negative numbers are the warm-up and block 0 is the first one measured.
    for (int block = -warmUpBlocks; block < blocks; ++block)
    {
        // Audio time since the start of the warm-up, so the motion carries on without a jump when
        // measuring begins.
        const double t = (block + warmUpBlocks) * blockSize / rate;
        // The source circles at radius 0.4, once in about 6.3 s, while its direction turns 40
        // degrees a second and wraps from 180 to -180. These writes come before the clock is read,
        // so their own cost isn't in the figures.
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

        // A real-time host's pace, so a sender's messages arrive between blocks as they would.
        if (tracking)
            std::this_thread::sleep_for (std::chrono::microseconds (static_cast<int> (blockSize / rate * 1e6)));
        // Each warm-up block overwrites heapBefore, so the reading after the last one stands and
        // memory taken while settling in isn't reported as growth.
        if (block < 0)
        {
            processor.processBlock (buffer, midi);
            heapBefore = heapInUse();
            continue;
        }
        // Opened after the parameter writes, the fill and the sleep, so none of their allocations
        // are counted.
        ScopedAllocationCount count;
        const double start = threadCpuSeconds();
        processor.processBlock (buffer, midi);
        cpu += threadCpuSeconds() - start - emptyTiming;
        allocations += count.allocations();
    }

    // Read before the tracker stops, because its sender thread frees its message strings on
    // ending, which would hide growth of that size. The plug-in is still alive, so what it holds
    // is included.
    const long heapGrowth = heapInUse() - heapBefore;
    if (tracking)
        tracker->stop();

    const double frames = static_cast<double> (blocks) * blockSize;
    // For example, 10 s in blocks of 64 is 480,000 frames. If they took 0.048 s of CPU, that is
    // 100 ns a frame and about 208 times real time.
    return { cpu / frames * 1e9, frames / rate / cpu, allocations, heapGrowth };
}
} // namespace

int main (int argc, char* argv[])
{
    // Must outlive every processor and editor made below, which rely on JUCE's message manager.
    juce::ScopedJuceInitialiser_GUI juce;
    double seconds = 10.0;
    juce::String only;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Text that isn't a number reads as 0 and is raised to 0.01. An option missing its value
        // falls through to the usage text.
        if (arg == "--seconds" && i + 1 < argc)
            seconds = juce::jmax (0.01, juce::String (argv[++i]).getDoubleValue());
        else if (arg == "--paint")
        {
            // Runs as soon as it is reached, so only options given before it have taken effect.
            std::cout << std::fixed << std::setprecision (2) << "map paint: alone " << mapPaintMilliseconds (0)
                      << " ms, with 63 others " << mapPaintMilliseconds (63) << " ms\n";
            return 0;
        }
        else if (arg == "--scenario" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--path" && i + 1 < argc)
        {
            const auto path = pathNamed (argv[++i]);
            if (! path)
            {
                std::cerr << "tessaravine-bench: --path takes sse2, avx2 or avx512\n";
                return 2;
            }
            // Checked before the path is set, since running instructions the processor lacks would
            // end the program.
            if (! model_math::canTake (*path))
            {
                std::cerr << "tessaravine-bench: this processor cannot take the " << argv[i] << " path\n";
                return 2;
            }
            // A setting for the whole process, made before any plug-in exists, so it holds for
            // every scenario that follows.
            model_math::path = *path;
        }
        else
        {
            std::cout << "Usage: tessaravine-bench [--scenario NAME] [--seconds S] [--path sse2|avx2|avx512]\n"
                         "Prints CPU nanoseconds per stereo frame at 48 kHz, the real-time factor and the heap\n"
                         "allocations made while processing, for blocks of 64 and 512 samples, and how much the\n"
                         "heap grew over the run. Scenarios: settled, moving, gliding, bypass, and with a head\n"
                         "tracker sending on loopback at the real-time pace: tracked, still, flooded; scene, with\n"
                         "63 more instances whose scene 64 windows read. --path takes that build of the model's\n"
                         "wider forms and the moving runs (by default the widest this processor runs), so each\n"
                         "can be timed on one machine. --paint times one window's map alone and with 63 other\n"
                         "sources.\n";
            return arg == "--help" ? 0 : 2;
        }
    }

    std::cout << "path: " << nameOf (model_math::path) << "\n";
    std::cout << std::left << std::setw (10) << "scenario" << std::setw (7) << "block" << std::setw (12) << "ns/frame"
              << std::setw (14) << "real-time x" << std::setw (13) << "allocations" << "heap growth\n";
    for (auto scenario : { Scenario::settled, Scenario::moving, Scenario::gliding, Scenario::bypass, Scenario::tracked,
                           Scenario::still, Scenario::flooded, Scenario::scene })
    {
        if (only.isNotEmpty() && only != nameOf (scenario))
            continue;
        for (int blockSize : { 64, 512 })
        {
            const auto r = run (scenario, blockSize, seconds);
            // Width applies to one item only, but precision stays set, so it is given again for
            // each of the two fractional columns.
            std::cout << std::left << std::setw (10) << nameOf (scenario) << std::setw (7) << blockSize << std::setw (12)
                      << std::fixed << std::setprecision (1) << r.nsPerFrame << std::setw (14) << std::setprecision (0)
                      << r.realTimeFactor << std::setw (13) << r.allocations << r.heapGrowth << "\n";
        }
    }
    return 0;
}
