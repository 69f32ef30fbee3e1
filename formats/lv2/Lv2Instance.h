#pragma once

#include "Lv2Ports.h"
#include "engine/TessaravineAudioProcessor.h"

#include "formats/MessageLoop.h"
#include "formats/OneThreadAtATime.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <memory>

namespace tessaravine::lv2
{

// The data of the feature with this URI among those a host offers; nullptr when it offers none.
const void* findFeature (const LV2_Feature* const* features, const char* uri) noexcept;

// One instance of the LV2 plug-in: the same processor as the VST3's, driven through control ports.
// A port's value is taken at the start of each run, and only when it changed since the last run:
// a value the window set stays until the host sends the port its new value.
//
// A restored state brings a chunk and the host restores its ports; they differ when the session
// is chunk-only (saved before there were ports), and after a host saved a port change it had not run
// yet. The state says, per parameter, which of the two is newer: the chunk's value stays until
// the port changes, or the port's value is taken at once.
class Lv2Instance
{
public:
    Lv2Instance (double sampleRate, const LV2_Feature* const* features);
    ~Lv2Instance();

    void connect (uint32_t port, void* data) noexcept;
    void activate();
    void run (uint32_t numFrames) noexcept;
    void deactivate();

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    TessaravineAudioProcessor& getProcessor() noexcept { return *processor; }
    // The parameters (bit i for parameter i) whose value came from a restored chunk while the
    // host's port still shows another.
    uint32_t getParametersHeldByChunk() const noexcept { return heldByChunk.load (std::memory_order_acquire); }

    // A chunk the size of a whole preset file is already far more than eight values need.
    static constexpr size_t largestStateText = 16 * 1024 * 1024;

private:
    void takeControlPorts() noexcept;
    // Sets a parameter to a port's value, as the VST3 takes a host's change.
    void applyPortValue (uint32_t parameterIndex, float value) noexcept;
    void renderPart (uint32_t offset, int numSamples, bool hostEnabled) noexcept;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Timers, asynchronous updates and the window run on JUCE's message thread, as in the VST3.
    PluginMessageThread messageThread;
    std::unique_ptr<TessaravineAudioProcessor> processor;

    double sampleRate;
    int maximumBlockSize = TessaravineAudioProcessor::fallbackBlockSize;
    const LV2_URID_Map* map = nullptr;

    std::array<void*, PortIndex::count> ports {};
    // Audio thread only.
    OneThreadAtATime running;
    std::array<float, numParameterPorts> lastPortValues {};
    // The parameters whose value came from a restored chunk, their ports untouched since.
    std::atomic<uint32_t> heldByChunk { 0 };
    // Set by activate(): the first run starts at its ports' values, as a VST3 starts at the values a
    // host set before preparing it. Audio thread after activation.
    bool firstRunSinceActivation = false;
    // Set by a restore for the next run: the ports are taken as seen for the parameters the chunk
    // holds, and applied at once for the others.
    std::atomic<bool> restoredSinceRun { false };

    juce::AudioBuffer<float> scratch;
};
} // namespace tessaravine::lv2
