#pragma once

#include "AutomationPlanner.h"
#include "RootUnit.h"
#include "Vst3Instance.h"
#include "formats/OneThreadAtATime.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <optional>
#include <string_view>

namespace tessaravine::vst3
{

// The audio side of the VST3: buses, processing and the project's state, around one processor.
//
// The host's automation is taken to the sample: every point at its own sample, and between
// points each parameter follows its line, on the parameter's own grid of steps (a step of a line
// is taken on the next sample that is a multiple of four on the stream since activation). The
// block is rendered in parts, a new part wherever a value changes; the renderer keeps its own
// periodic work on the stream, so the sound is the same however the host slices its blocks.
// Blocks longer than the host announced are rendered in parts of the announced size. Nothing
// here allocates or locks while processing.
class Vst3Component : public Vst::IComponent,
                      public Vst::IAudioProcessor,
                      public Vst::IProcessContextRequirements,
                      public Vst::IConnectionPoint,
                      public RootUnit
{
public:
    static constexpr int32 largestPreparedBlock = 1 << 16;

    Vst3Component();
    virtual ~Vst3Component();

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    TESSARAVINE_VST3_REFCOUNT

    // IPluginBase
    tresult PLUGIN_API initialize (FUnknown* context) override;
    tresult PLUGIN_API terminate() override;

    // IComponent
    tresult PLUGIN_API getControllerClassId (TUID classId) override;
    tresult PLUGIN_API setIoMode (Vst::IoMode) override { return kResultOk; }
    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection direction) override;
    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection direction, int32 index, Vst::BusInfo& bus) override;
    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo&, Vst::RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection direction, int32 index, TBool state) override;
    tresult PLUGIN_API setActive (TBool state) override;
    tresult PLUGIN_API setState (IBStream* state) override;
    tresult PLUGIN_API getState (IBStream* state) override;

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns, Vst::SpeakerArrangement* outputs,
                                           int32 numOuts) override;
    tresult PLUGIN_API getBusArrangement (Vst::BusDirection direction, int32 index, Vst::SpeakerArrangement& arrangement) override;
    tresult PLUGIN_API canProcessSampleSize (int32 symbolicSampleSize) override;
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override;
    tresult PLUGIN_API setProcessing (TBool state) override;
    tresult PLUGIN_API process (Vst::ProcessData& data) override;
    uint32 PLUGIN_API getTailSamples() override;

    // IProcessContextRequirements: what hosts are asked to fill in, kept as it is since hosts may
    // rely on it (the plug-in reads only whether the transport plays).
    uint32 PLUGIN_API getProcessContextRequirements() override
    {
        return kNeedSystemTime | kNeedContinousTimeSamples | kNeedProjectTimeMusic | kNeedBarPositionMusic | kNeedCycleMusic
             | kNeedSamplesToNextClock | kNeedTempo | kNeedTimeSignature | kNeedChord | kNeedFrameRate | kNeedTransportState;
    }

    // IConnectionPoint
    tresult PLUGIN_API connect (Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API notify (Vst::IMessage*) override { return kResultOk; }

private:
    using Due = AutomationPlanner::Due;
    static constexpr int hostBypassLane = AutomationPlanner::hostBypassLane;
    static constexpr int numLanes = AutomationPlanner::numLanes;
    // The placement's parameters come first, in the order the render takes its targets.
    static constexpr int numPlacementLanes = 5;
    static constexpr uint32 placementLanes = (1u << numPlacementLanes) - 1;
    static_assert (std::string_view (parameterTable[0].id) == ParameterIDs::sourceX
                   && std::string_view (parameterTable[1].id) == ParameterIDs::sourceY
                   && std::string_view (parameterTable[2].id) == ParameterIDs::sourceDirection
                   && std::string_view (parameterTable[3].id) == ParameterIDs::listenerDirection
                   && std::string_view (parameterTable[4].id) == ParameterIDs::blur);

    // Takes the block's queues; returns the lanes that have one.
    uint32 takeQueues (Vst::IParameterChanges* changes, int32 numSamples) noexcept;
    // Takes what the planner says the render hears: a switch, the mix and the output at once;
    // the placement's values in its lanes, and in the parameters when published.
    void apply (const Due& due) noexcept;
    void publish (int lane) noexcept;
    void publishAll() noexcept;
    // placementMoves: the render takes the placement from heardLanes, else from the parameters.
    void renderPart (Vst::ProcessData& data, int32 offset, int32 numSamples, bool placementMoves) noexcept;
    static void clearOutputs (Vst::ProcessData& data) noexcept;
    void prepareProcessor();

    std::shared_ptr<Vst3Instance> instance;
    TessaravineAudioProcessor& processor;

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 0, 0.0 };
    // The host's last setup, when it was refused: the one before stays prepared, silent until
    // the host sets up a rate the model renders at.
    std::optional<double> refusedRate;
    int32 preparedBlock = TessaravineAudioProcessor::fallbackBlockSize;
    bool monoInput = false;
    bool inputBusActive = true, outputBusActive = true;
    std::atomic<bool> active { false };

    // Audio thread.
    OneThreadAtATime processing;
    AutomationPlanner planner;
    std::array<float, numPluginParameters> appliedValue {};    // the host's value last taken
    std::array<float, numPluginParameters> valueAfterApply {}; // the parameter's value just after
    uint32 unpublished = 0; // lanes heard at values their parameters do not have yet
    juce::AudioBuffer<float> scratch;
    juce::AudioBuffer<float> heardLanes; // the placement's values, sample by sample through a part
};
} // namespace tessaravine::vst3
