/*
 * Renders the host's blocks with its parameter changes taken at their own samples, and answers for
 * buses, setup and saved state. In a block, the host's queues go to the planner, which names the
 * samples where something changes; the values due there are applied, then published to the
 * parameters, and the stretches between are rendered as parts. The applied values, the values read
 * back and the mask of unpublished lanes carry over from block to block and belong to whichever
 * thread holds the processing turn. A setup has to be accepted before activation succeeds, and
 * activation makes the buffers that rendering needs.
 */
#include "Vst3Component.h"

#include "HostChunk.h"
#include "InstanceMessage.h"
#include "formats/HostPart.h"
#include "formats/HostValue.h"

#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace tessaravine::vst3
{

namespace
{
// A parameter's index is also its lane number in the planner, so the pointers must stay in this
// order.
AutomationPlanner::Parameters parametersOf (Vst3Instance& instance)
{
    AutomationPlanner::Parameters parameters {};
    for (int i = 0; i < numPluginParameters; ++i)
        parameters[static_cast<size_t> (i)] = &instance.getParameter (i);
    return parameters;
}
} // namespace

// Members are initialised in the order the class declares them, not as listed here: instance has
// to stay declared before processor and planner, which are both made from it.
Vst3Component::Vst3Component()
    : instance (Vst3Instance::create()), processor (instance->getProcessor()), planner (parametersOf (*instance))
{
    static_assert (numHostParameters == numLanes && hostBypassLane == numLanes - 1, "a lane for each host parameter, in its order");
    // Both records start at the parameters' present values, so the first block does not mistake a
    // starting value for a change made elsewhere.
    for (int i = 0; i < numPluginParameters; ++i)
        appliedValue[static_cast<size_t> (i)] = valueAfterApply[static_cast<size_t> (i)] = instance->getParameter (i).getValue();
}

Vst3Component::~Vst3Component() = default;

// Each interface is a separate base with its own pointer, so each needs its own cast. FUnknown can
// be reached through several of them; it is answered through IComponent every time, because hosts
// compare that pointer to tell whether two interfaces belong to one object.
tresult Vst3Component::queryInterface (const TUID iid, void** obj)
{
    if (offer<Vst::IComponent> (this, iid, obj) || offer<Vst::IAudioProcessor> (this, iid, obj)
        || offer<Vst::IProcessContextRequirements> (this, iid, obj) || offer<Vst::IConnectionPoint> (this, iid, obj)
        || offer<Vst::IUnitInfo> (this, iid, obj))
        return kResultOk;
    return offerBaseOrRefuse<Vst::IComponent, IPluginBase> (this, iid, obj);
}

tresult Vst3Component::initialize (FUnknown*)
{
    return kResultOk;
}

tresult Vst3Component::terminate()
{
    // A host may terminate without deactivating first; the resources are released here in that
    // case.
    if (active.load())
        setActive (false);
    return kResultOk;
}

tresult Vst3Component::getControllerClassId (TUID classId)
{
    ClassIds::controller.toTUID (classId);
    return kResultOk;
}

int32 Vst3Component::getBusCount (Vst::MediaType type, Vst::BusDirection)
{
    // One audio bus in each direction and no event buses, which is why the direction does not
    // matter.
    return type == Vst::kAudio ? 1 : 0;
}

tresult Vst3Component::getBusInfo (Vst::MediaType type, Vst::BusDirection direction, int32 index, Vst::BusInfo& bus)
{
    if (type != Vst::kAudio || index != 0)
        return kInvalidArgument;
    bus.mediaType = Vst::kAudio;
    bus.direction = direction;
    // Only the input can be mono: the output has two channels whatever was arranged.
    bus.channelCount = direction == Vst::kInput && monoInput ? 1 : 2;
    toHostText (direction == Vst::kInput ? "Input" : "Output", bus.name);
    bus.busType = Vst::kMain;
    bus.flags = Vst::BusInfo::kDefaultActive;
    return kResultOk;
}

tresult Vst3Component::activateBus (Vst::MediaType type, Vst::BusDirection direction, int32 index, TBool state)
{
    // Switching a bus off does not stop rendering. Parts then read no input, or write silence to
    // the output.
    if (type != Vst::kAudio || index != 0)
        return kInvalidArgument;
    (direction == Vst::kInput ? inputBusActive : outputBusActive) = state != 0;
    return kResultTrue;
}

tresult Vst3Component::setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns, Vst::SpeakerArrangement* outputs,
                                           int32 numOuts)
{
    // The pointers are tested before the first entries are read, and the counts must be exactly
    // one.
    const auto supported = numIns == 1 && numOuts == 1 && inputs != nullptr && outputs != nullptr
                        && outputs[0] == Vst::SpeakerArr::kStereo
                        && (inputs[0] == Vst::SpeakerArr::kStereo || inputs[0] == Vst::SpeakerArr::kMono);

    // A layout we cannot take leaves stereo in and out, which hosts then read as our proposal.
    monoInput = supported && inputs[0] == Vst::SpeakerArr::kMono;
    return withoutThrowing (kInternalError, [&] {
        // The layout is applied even when the request was refused, so the processor agrees with
        // what getBusArrangement reports. A request for a quad input sets stereo on both sides and
        // still answers kResultFalse.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        const auto applied = processor.setBusesLayout (layout);
        return supported && applied ? kResultTrue : kResultFalse;
    });
}

tresult Vst3Component::getBusArrangement (Vst::BusDirection direction, int32 index, Vst::SpeakerArrangement& arrangement)
{
    if (index != 0)
        return kInvalidArgument;
    arrangement = direction == Vst::kInput && monoInput ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
    return kResultTrue;
}

tresult Vst3Component::canProcessSampleSize (int32 symbolicSampleSize)
{
    return symbolicSampleSize == Vst::kSample32 ? kResultTrue : kResultFalse;
}

tresult Vst3Component::setupProcessing (Vst::ProcessSetup& newSetup)
{
    // A rate the model cannot render at is refused, and the previous setup stays, for a host that
    // activates with it after all. Until then the window names the rate, and a host that goes on
    // processing (it should not, while active) gets silence, whatever the rate was.
    if (newSetup.symbolicSampleSize != Vst::kSample32 || ! BinauralRenderer::rendersAt (newSetup.sampleRate))
    {
        // A refused sample size is recorded as rate 0. The optional then still holds a value, and
        // that is what marks the setup as refused.
        refusedRate = newSetup.symbolicSampleSize == Vst::kSample32 ? newSetup.sampleRate : 0.0;
        processor.refuseSampleRate (*refusedRate);
        return kResultFalse;
    }
    return withoutThrowing (kInternalError, [&] {
        // Cleared before preparing, because prepareProcessor refuses again for as long as a
        // refused rate is held.
        refusedRate.reset();
        setup = newSetup;
        // This size also sets the length of the scratch buffers, so it is bounded: an announced
        // 100000 becomes 65536, and zero or less takes the fallback. Longer blocks still play, in
        // several parts.
        preparedBlock = setup.maxSamplesPerBlock > 0 ? juce::jmin (setup.maxSamplesPerBlock, largestPreparedBlock)
                                                     : TessaravineAudioProcessor::fallbackBlockSize;
        processor.setNonRealtime (setup.processMode == Vst::kOffline);
        prepareProcessor();
        return kResultOk;
    });
}

// Prepares for the last accepted setup, both when it arrives and on each activation. The refusal
// comes last, so activating after a refused setup still ends with the processor told of the
// refused rate.
void Vst3Component::prepareProcessor()
{
    processor.setRateAndBufferSizeDetails (setup.sampleRate, preparedBlock);
    processor.prepareToPlay (setup.sampleRate, preparedBlock);
    if (refusedRate.has_value())
        processor.refuseSampleRate (*refusedRate);
}

tresult Vst3Component::setActive (TBool state)
{
    if (state == 0)
    {
        // Cleared before the resources go, so that a process call which sees it takes its changes
        // without rendering.
        active.store (false);
        // A stopped host no longer plays, whatever its last block said: its controller's values
        // reach the sound from here on.
        instance->hostIsPlaying.store (false);
        processor.releaseResources();
        return kResultOk;
    }
    // The rate is 0 until a setup has been accepted, so activating before that fails.
    if (setup.sampleRate <= 0.0)
        return kResultFalse;
    return withoutThrowing (kInternalError, [&] {
        // Both buffers are allocated here because process must not allocate. If this or a later
        // step throws, the component stays as inactive as it was, since active is set last.
        scratch.setSize (2, preparedBlock, false, true, false);
        heardLanes.setSize (numPlacementLanes, preparedBlock, false, true, false);
        prepareProcessor();
        planner.restartStream();
        active.store (true);
        return kResultOk;
    });
}

tresult Vst3Component::setProcessing (TBool state)
{
    // Only stopping is acted on; whether the host plays is read from each block's context.
    if (state == 0)
        instance->hostIsPlaying.store (false);
    return kResultOk;
}

uint32 Vst3Component::getTailSamples()
{
    const auto seconds = processor.getTailLengthSeconds();
    if (seconds <= 0.0 || setup.sampleRate <= 0.0)
        return Vst::kNoTail;
    // A tail of 2.5 seconds at 48000 Hz is reported as 120000 samples.
    return static_cast<uint32> (juce::roundToIntAccurate (seconds * setup.sampleRate));
}

//==================================================================================================
uint32 Vst3Component::takeQueues (Vst::IParameterChanges* changes, int32 numSamples) noexcept
{
    // A value set elsewhere since (the window, a preset, a restored state) is what the render
    // has, and where the host's next line starts from.
    for (int i = 0; i < numPluginParameters; ++i)
    {
        // The comparison is with what the parameter read back after the last host value, not with
        // that value itself. If the host sent 0.503 and the parameter reads 0.5, nothing has
        // changed elsewhere; if it later reads 0.7, something has, and both records follow it.
        const auto index = static_cast<size_t> (i);
        const auto now = instance->getParameter (i).getValue();
        if (now != valueAfterApply[index])
        {
            appliedValue[index] = valueAfterApply[index] = now;
            planner.takeValueFromElsewhere (i, now);
        }
    }
    // The bypass is held by the instance and not among the parameters compared above, and
    // restoring a state can change it between blocks.
    planner.takeHostBypass (instance->hostBypassed.load (std::memory_order_relaxed));

    planner.beginBlock (numSamples);
    // One bit for each lane with a queue: queues for lanes 0 and 3 give binary 1001, or 9. Null
    // queues and numbers that are not ours are passed over. The planner gets this mask back when
    // the block ends.
    uint32 queued = 0;
    const auto count = changes != nullptr ? changes->getParameterCount() : 0;
    for (int32 q = 0; q < count; ++q)
        if (auto* queue = changes->getParameterData (q))
            if (const auto lane = indexOfHostParameter (queue->getParameterId()); lane >= 0)
            {
                planner.setQueue (lane, queue);
                queued |= 1u << lane;
            }
    return queued;
}

void Vst3Component::apply (const Due& due) noexcept
{
    // Each round clears the lowest set bit, so a mask of 20 (binary 10100) visits lanes 2 and 4
    // and then ends.
    for (auto m = due.lanes; m != 0; m &= m - 1)
    {
        const auto lane = lowestLane (m);
        const auto i = static_cast<size_t> (lane);
        const auto value = due.values[i];
        if (lane == hostBypassLane)
            instance->hostBypassed.store (value >= 0.5, std::memory_order_relaxed);
        else if (parameterTable[lane].isSwitch)
        {
            // Reduced to on or off before comparing, so host values that move without crossing
            // over do not set the parameter again.
            const auto normalised = onOrOff (value);
            if (normalised != appliedValue[i])
                valueAfterApply[i] = takeHostValue (instance->getParameter (lane), instance->getRawValue (lane), normalised);
            appliedValue[i] = normalised;
        }
        else
        {
            // Stored before publishing, since publish reads the value from here. The bit set next
            // is cleared again by publish, at once for the mix and the output, later for the
            // placement.
            appliedValue[i] = static_cast<float> (value);
            unpublished |= 1u << lane;
            // The placement's values reach the render through its lanes; the parameters take
            // them once a part, the mix and the output at once.
            if (lane >= numPlacementLanes)
                publish (lane);
        }
    }
}

void Vst3Component::publish (int lane) noexcept
{
    const auto i = static_cast<size_t> (lane);
    // The parameter gets the host's value together with what the planner says is heard now. What
    // it reads back is kept, so the next block can spot changes made elsewhere.
    valueAfterApply[i] = takeHostValueHeardAs (instance->getParameter (lane), instance->getRawValue (lane), appliedValue[i],
                                               planner.heard (lane));
    unpublished &= ~(1u << lane);
}

void Vst3Component::publishAll() noexcept
{
    // Stops as soon as no bit is left. Each way through a block that holds the turn ends here, so
    // no lane is left unpublished for the next block's comparison with the parameters.
    for (int lane = 0; unpublished != 0 && lane < numPluginParameters; ++lane)
        if ((unpublished & (1u << lane)) != 0)
            publish (lane);
}

tresult Vst3Component::process (Vst::ProcessData& data)
{
    // Taken before anything else, because the planner, the value records and the buffers below are
    // not made for two threads. A call that finds the turn taken writes silence and leaves its
    // parameter changes unread.
    const OneThreadAtATime::Turn turn (processing);
    if (! turn.isOurs())
    {
        clearOutputs (data);
        return kResultOk;
    }
    juce::ScopedNoDenormals noDenormals;
    instance->hostIsPlaying.store (data.processContext != nullptr
                                       && (data.processContext->state & Vst::ProcessContext::kPlaying) != 0,
                                   std::memory_order_relaxed);

    const auto numSamples = juce::jmax<int32> (0, data.numSamples);
    const auto queued = takeQueues (data.inputParameterChanges, numSamples);

    // Hosts also call with no samples or no outputs just to deliver parameter changes, so a block
    // that cannot be rendered still has its queues taken and published.
    const auto takeChangesWithoutRendering = [&] {
        apply (planner.endBlockUnrendered (queued));
        publishAll();
    };
    if (data.symbolicSampleSize != Vst::kSample32)
    {
        takeChangesWithoutRendering();
        clearOutputs (data);
        return kResultFalse;
    }

    // The scratch length is tested too, because it becomes the part limit below: with a limit of 0
    // no part could move forward.
    const auto canRender = active.load (std::memory_order_relaxed) && numSamples > 0 && data.numOutputs > 0
                        && data.outputs != nullptr && data.outputs[0].numChannels >= 2
                        && data.outputs[0].channelBuffers32 != nullptr && scratch.getNumSamples() > 0;
    if (! canRender)
    {
        takeChangesWithoutRendering();
        clearOutputs (data);
        return kResultOk;
    }

    processor.setNonRealtime (data.processMode == Vst::kOffline);
    processor.followHeadFor (numSamples);
    // The placement's values go to the render sample by sample, so lines and steps of them cut
    // nothing. A part ends where anything else the render reads changes (a switch, the mix, the
    // output), or where the scratch buffers end.
    const auto partLimit = scratch.getNumSamples();
    // The lanes are indexed from partStart and are written up to heardUpTo, which does not fall
    // behind partStart.
    int32 partStart = 0, heardUpTo = 0;
    bool placementMovesInPart = false; // then its lanes are written from the part's start on
    // Fills the gap with the values heard until now, so it has to run before the planner takes the
    // new ones. If the source's position moves at samples 10 and 30 of a 64-sample part, the lanes
    // are filled for 0 to 9, then 10 to 29, and 30 to 63 when the part is rendered.
    const auto hearUpTo = [&] (int32 end) {
        for (int lane = 0; lane < numPlacementLanes; ++lane)
            std::fill (heardLanes.getWritePointer (lane) + (heardUpTo - partStart),
                       heardLanes.getWritePointer (lane) + (end - partStart), planner.heard (lane));
        heardUpTo = end;
    };
    const auto renderPartUpTo = [&] (int32 end) {
        if (placementMovesInPart)
            hearUpTo (end);
        // Published before rendering, because a part whose placement stands still reads it from
        // the parameters and not from the lanes.
        publishAll();
        renderPart (data, partStart, end - partStart, placementMovesInPart);
        partStart = heardUpTo = end;
        placementMovesInPart = false;
    };
    // The values for the block's first sample are in force before any part is rendered.
    auto due = planner.first();
    apply (due);
    // Each sample where something is heard anew: what was heard before it goes into the lanes
    // (and the part before it renders) first, then it is taken.
    while (planner.next (due, partStart + partLimit))
    {
        // With a limit of 512 and nothing changing, 1200 samples render as 512, 512 and 176. A mix
        // change at sample 100 ends a part there, so samples 0 to 99 keep the old mix; a placement
        // change at 100 only extends the lanes.
        const auto t = due.sample;
        if (t == partStart + partLimit || (due.lanes & ~placementLanes) != 0)
            renderPartUpTo (t);
        else if ((due.lanes & placementLanes) != 0)
        {
            placementMovesInPart = true;
            hearUpTo (t);
        }
        planner.take (due);
        apply (due);
    }
    renderPartUpTo (numSamples);
    // Where the values stand as the next block starts, so the host and a project saved before
    // that block see them.
    apply (planner.endBlock (queued));
    publishAll();

    // Zero tells the host that no channel is known to be silent, clearing whatever flags it left
    // there.
    data.outputs[0].silenceFlags = 0;
    return kResultOk;
}

void Vst3Component::renderPart (Vst::ProcessData& data, int32 offset, int32 numSamples, bool placementMoves) noexcept
{
    // A part is always inside the block and the scratch buffers; only two threads in one
    // instance at once (a host fault) could make one that is not, and it is then left out.
    if (numSamples <= 0 || offset < 0 || numSamples > scratch.getNumSamples() || offset + numSamples > data.numSamples)
        return;
    HostPart part;
    part.numSamples = numSamples;
    part.hostBypassed = instance->hostBypassed.load (std::memory_order_relaxed);
    // A missing or switched-off input leaves both input pointers null, and the part is still
    // rendered.
    const auto* input = data.numInputs > 0 && data.inputs != nullptr && inputBusActive ? &data.inputs[0] : nullptr;
    const auto inputChannels = input != nullptr && input->channelBuffers32 != nullptr ? input->numChannels : 0;
    for (int32 c = 0; c < 2; ++c)
    {
        // A mono input plays on both sides.
        const auto* source = c < inputChannels ? input->channelBuffers32[c] : nullptr;
        if (source == nullptr && c == 1 && inputChannels == 1)
            source = input->channelBuffers32[0];
        part.input[c] = source != nullptr ? source + offset : nullptr;
    }
    // With the bus switched off the part gets no output pointers from here; the loop at the end
    // silences the host's channels instead.
    auto& output = data.outputs[0];
    if (outputBusActive)
        for (int32 c = 0; c < 2; ++c)
            if (auto* destination = output.channelBuffers32[c])
                part.output[c] = destination + offset;
    // The order is the one the class asserts for the first five parameters. The lanes count from
    // the part's start, so they take no offset, unlike the host's buffers.
    const PlacementTargetLanes heard { heardLanes.getReadPointer (0), heardLanes.getReadPointer (1),
                                       heardLanes.getReadPointer (2), heardLanes.getReadPointer (3),
                                       heardLanes.getReadPointer (4) };
    part.heard = placementMoves ? &heard : nullptr;
    part.renderWith (processor, scratch);

    // Channels beyond the pair, and a bus the host switched off, play silence.
    for (int32 c = 0; c < output.numChannels; ++c)
        if (auto* destination = output.channelBuffers32[c]; destination != nullptr && (c >= 2 || ! outputBusActive))
            std::memset (destination + offset, 0, sizeof (float) * static_cast<size_t> (numSamples));
}

void Vst3Component::clearOutputs (Vst::ProcessData& data) noexcept
{
    if (data.outputs == nullptr || data.numSamples <= 0)
        return;
    // The SDK keeps the 32-bit and 64-bit channel pointers in one union, so the same pointers
    // serve both and only the byte count differs: 64 samples are 256 bytes as floats and 512 as
    // doubles.
    const auto bytesPerSample = data.symbolicSampleSize == Vst::kSample64 ? sizeof (double) : sizeof (float);
    for (int32 b = 0; b < data.numOutputs; ++b)
    {
        auto& bus = data.outputs[b];
        if (bus.channelBuffers32 == nullptr)
            continue;
        for (int32 c = 0; c < bus.numChannels; ++c)
            if (bus.channelBuffers32[c] != nullptr)
                std::memset (bus.channelBuffers32[c], 0, bytesPerSample * static_cast<size_t> (data.numSamples));
        // One bit for each channel: two channels give (1 << 2) - 1 = 3. Shifting a 64-bit value by
        // 64 is undefined, so from 64 channels on all bits are set directly.
        bus.silenceFlags = bus.numChannels < 64 ? (uint64 (1) << bus.numChannels) - 1 : ~uint64 (0);
    }
}

//==================================================================================================
tresult Vst3Component::getState (IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;
    return withoutThrowing (kInternalError, [&] {
        const auto chunk = HostChunk::write (processor, instance->hostBypassed.load());
        // A short write is reported as a failure, even when the stream itself answers kResultOk.
        int32 written = 0;
        const auto result = state->write (const_cast<void*> (chunk.getData()), static_cast<int32> (chunk.getSize()), &written);
        return result == kResultOk && written == static_cast<int32> (chunk.getSize()) ? kResultOk : kResultFalse;
    });
}

tresult Vst3Component::setState (IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;
    return withoutThrowing (kInternalError, [&] {
        const auto chunk = HostChunk::read (*state);
        if (! chunk.has_value() || chunk->bytes.isEmpty())
            return kResultFalse;

        // A state that is not ours changes nothing, the host's bypass included, and the host is
        // told it was not taken.
        const auto& parts = chunk->parts;
        // A chunk may carry only the bypass; the processor then keeps its state. The scope object
        // marks the values as the host's just while they are restored.
        if (parts.processorStateSize > 0)
        {
            const Vst3Instance::ScopedValuesFromHost fromTheHost (*instance);
            if (! processor.restoreState (parts.processorState, static_cast<int> (parts.processorStateSize)))
                return kResultFalse;
        }
        // Reached only once any processor state has been restored. A chunk without a bypass value
        // leaves the present one standing.
        if (parts.hostBypassed.has_value())
            instance->hostBypassed.store (*parts.hostBypassed);
        return kResultOk;
    });
}

//==================================================================================================
tresult Vst3Component::connect (Vst::IConnectionPoint* other)
{
    if (other == nullptr)
        return kInvalidArgument;
    return withoutThrowing (kInternalError, [&] {
        // Tells the other side this instance's number. The message is released and not deleted,
        // because the receiver may have taken a reference of its own.
        auto* message = new InstanceMessage (instance->getNumber());
        other->notify (message);
        message->release();
        return kResultOk;
    });
}

tresult Vst3Component::disconnect (Vst::IConnectionPoint*)
{
    // connect keeps no pointer to the other side, so there is nothing to give back.
    return kResultOk;
}
} // namespace tessaravine::vst3
