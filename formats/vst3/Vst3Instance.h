#pragma once

#include "engine/ParameterTable.h"
#include "engine/TessaravineAudioProcessor.h"
#include "formats/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace tessaravine::vst3
{

constexpr int numPluginParameters = static_cast<int> (numParameters);

// The one plug-in behind a component and its controller: the processor, and what both sides need
// to know of each other. The component makes it; the controller finds it by its number when the
// host connects the two.
//
// The audio thread sets the host's automation straight into the parameters' values (telling
// listeners would take locks, and a listener told late would write an older value back): the
// window reads the values as it paints, and the saved state reads them as it saves.
class Vst3Instance
{
public:
    static std::shared_ptr<Vst3Instance> create();
    // The instance with this number, while it lives; nullptr for any other number.
    static std::shared_ptr<Vst3Instance> find (int64_t number);
    ~Vst3Instance();

    int64_t getNumber() const noexcept { return number; }
    TessaravineAudioProcessor& getProcessor() noexcept { return *processor; }
    juce::RangedAudioParameter& getParameter (int index) noexcept
    {
        return processor->parameterAccess[static_cast<Parameter> (index)];
    }
    std::atomic<float>& getRawValue (int index) noexcept
    {
        return processor->parameterAccess.heardValueOf (static_cast<Parameter> (index));
    }

    // The host's own bypass switch, which the processor does not hold.
    std::atomic<bool> hostBypassed { false };
    // Whether the host's transport plays: its controller then leaves the values to the audio.
    std::atomic<bool> hostIsPlaying { false };

    // True while values arrive from the host (its automation, a restored state): the controller
    // does not send them back to the host as edits.
    bool valuesComeFromHost() const noexcept { return fromHost.load (std::memory_order_acquire) > 0; }
    struct ScopedValuesFromHost
    {
        explicit ScopedValuesFromHost (Vst3Instance& i) : instance (i) { instance.fromHost.fetch_add (1, std::memory_order_acq_rel); }
        ~ScopedValuesFromHost() { instance.fromHost.fetch_sub (1, std::memory_order_acq_rel); }
        Vst3Instance& instance;
    };

private:
    explicit Vst3Instance (int64_t number);

    const int64_t number;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
#if JUCE_LINUX || JUCE_BSD
    PluginMessageThread messageThread;
#endif
    std::unique_ptr<TessaravineAudioProcessor> processor;
    std::atomic<int> fromHost { 0 };
};
} // namespace tessaravine::vst3
