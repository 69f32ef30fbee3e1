#include "Vst3Component.h"

#include "HostChunk.h"
#include "InstanceMessage.h"
#include "formats/HostValue.h"

#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace tessaravine::vst3
{

Vst3Component::Vst3Component() : instance (Vst3Instance::create()), processor (instance->getProcessor())
{
    for (int i = 0; i < numPluginParameters; ++i)
    {
        hostIds[static_cast<size_t> (i)] = hostParameterId (parameterTable[i].id);
        lines.setLane (i, parameterTable[i].isSwitch, instance->getParameter (i).getValue());
    }
    hostIds[hostBypassLane] = hostBypassId;
    lines.setLane (hostBypassLane, true, 0.0);
    for (int i = 0; i < numPluginParameters; ++i)
        heardFromElsewhere (i);
}

Vst3Component::~Vst3Component() = default;

tresult Vst3Component::queryInterface (const TUID iid, void** obj)
{
    if (offer<Vst::IComponent> (this, iid, obj) || offer<Vst::IAudioProcessor> (this, iid, obj)
        || offer<Vst::IProcessContextRequirements> (this, iid, obj) || offer<Vst::IConnectionPoint> (this, iid, obj)
        || offer<Vst::IUnitInfo> (this, iid, obj))
        return kResultOk;
    if (FUnknownPrivate::iidEqual (iid, IPluginBase::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *obj = static_cast<Vst::IComponent*> (this);
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult Vst3Component::initialize (FUnknown*)
{
    return kResultOk;
}

tresult Vst3Component::terminate()
{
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
    return type == Vst::kAudio ? 1 : 0;
}

tresult Vst3Component::getBusInfo (Vst::MediaType type, Vst::BusDirection direction, int32 index, Vst::BusInfo& bus)
{
    if (type != Vst::kAudio || index != 0)
        return kInvalidArgument;
    bus.mediaType = Vst::kAudio;
    bus.direction = direction;
    bus.channelCount = direction == Vst::kInput && monoInput ? 1 : 2;
    toHostText (direction == Vst::kInput ? "Input" : "Output", bus.name);
    bus.busType = Vst::kMain;
    bus.flags = Vst::BusInfo::kDefaultActive;
    return kResultOk;
}

tresult Vst3Component::activateBus (Vst::MediaType type, Vst::BusDirection direction, int32 index, TBool state)
{
    if (type != Vst::kAudio || index != 0)
        return kInvalidArgument;
    (direction == Vst::kInput ? inputBusActive : outputBusActive) = state != 0;
    return kResultTrue;
}

tresult Vst3Component::setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns, Vst::SpeakerArrangement* outputs,
                                           int32 numOuts)
{
    const auto supported = numIns == 1 && numOuts == 1 && inputs != nullptr && outputs != nullptr
                        && outputs[0] == Vst::SpeakerArr::kStereo
                        && (inputs[0] == Vst::SpeakerArr::kStereo || inputs[0] == Vst::SpeakerArr::kMono);

    // A layout we cannot take leaves stereo in and out, which hosts then read as our proposal.
    monoInput = supported && inputs[0] == Vst::SpeakerArr::kMono;
    return withoutThrowing (kInternalError, [&] {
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
        refusedRate = newSetup.symbolicSampleSize == Vst::kSample32 ? newSetup.sampleRate : 0.0;
        processor.refuseSampleRate (*refusedRate);
        return kResultFalse;
    }
    return withoutThrowing (kInternalError, [&] {
        refusedRate.reset();
        setup = newSetup;
        preparedBlock = setup.maxSamplesPerBlock > 0 ? juce::jmin (setup.maxSamplesPerBlock, largestPreparedBlock)
                                                     : fallbackBlockSize;
        processor.setNonRealtime (setup.processMode == Vst::kOffline);
        prepareProcessor();
        return kResultOk;
    });
}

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
        active.store (false);
        // A stopped host no longer plays, whatever its last block said: its controller's values
        // reach the sound from here on.
        instance->hostIsPlaying.store (false);
        processor.releaseResources();
        return kResultOk;
    }
    if (setup.sampleRate <= 0.0)
        return kResultFalse;
    return withoutThrowing (kInternalError, [&] {
        scratch.setSize (2, preparedBlock, false, true, false);
        heardLanes.setSize (numPlacementLanes, preparedBlock, false, true, false);
        prepareProcessor();
        streamPhase = 0;
        active.store (true);
        return kResultOk;
    });
}

tresult Vst3Component::setProcessing (TBool state)
{
    if (state == 0)
        instance->hostIsPlaying.store (false);
    return kResultOk;
}

uint32 Vst3Component::getTailSamples()
{
    const auto seconds = processor.getTailLengthSeconds();
    if (seconds <= 0.0 || setup.sampleRate <= 0.0)
        return Vst::kNoTail;
    return static_cast<uint32> (juce::roundToIntAccurate (seconds * setup.sampleRate));
}

//==================================================================================================
int Vst3Component::laneOf (Vst::ParamID id) const noexcept
{
    for (size_t lane = 0; lane < hostIds.size(); ++lane)
        if (hostIds[lane] == id)
            return static_cast<int> (lane);
    return -1;
}

uint32 Vst3Component::takeQueues (Vst::IParameterChanges* changes, int32 numSamples) noexcept
{
    // A value set elsewhere since (the window, a preset, a restored state) is where the host's
    // next line starts from.
    for (int i = 0; i < numPluginParameters; ++i)
    {
        if (instance->getParameter (i).getValue() != valueAfterApply[static_cast<size_t> (i)])
            lines.resetValue (i, heardFromElsewhere (i));
    }

    const auto bypassedNow = instance->hostBypassed.load (std::memory_order_relaxed);
    if ((lines.valueAtEnd (hostBypassLane) >= 0.5) != bypassedNow)
        lines.resetValue (hostBypassLane, bypassedNow ? 1.0 : 0.0);

    lines.beginBlock (numSamples);
    quietUntil.fill (0);
    uint32 queued = 0;
    const auto count = changes != nullptr ? changes->getParameterCount() : 0;
    for (int32 q = 0; q < count; ++q)
        if (auto* queue = changes->getParameterData (q))
            if (const auto lane = laneOf (queue->getParameterId()); lane >= 0)
            {
                lines.setQueue (lane, queue);
                queued |= 1u << lane;
            }
    return queued;
}

float Vst3Component::heardFromElsewhere (int lane) noexcept
{
    const auto i = static_cast<size_t> (lane);
    const auto now = instance->getParameter (lane).getValue();
    valueAfterApply[i] = now;
    appliedValue[i] = now;
    heardValue[i] = instance->getParameter (lane).convertFrom0to1 (now);
    valueOnTheGrid[i] = now;
    return now;
}

bool Vst3Component::onStreamGrid (int32 sample) const noexcept
{
    return (streamPhase + sample) % runOfFour == 0;
}

int32 Vst3Component::nextOnStreamGrid (int32 sample) const noexcept
{
    return (streamPhase + sample + runOfFour - 1) / runOfFour * runOfFour - streamPhase;
}

float Vst3Component::stepOf (int lane, double value) noexcept
{
    return instance->getParameter (lane).convertFrom0to1 (static_cast<float> (value));
}

float Vst3Component::heardOf (int lane, double value, bool moving) noexcept
{
    const auto normalised = juce::jlimit (0.0f, 1.0f, static_cast<float> (value));
    if (! moving)
        return instance->getParameter (lane).convertFrom0to1 (normalised);
    // The parameter's range without its snapping, as its own (linear) conversion has it.
    const auto& info = parameterTable[lane];
    return info.minimum + (info.maximum - info.minimum) * normalised;
}

bool Vst3Component::movedSinceTheGrid (int lane, double value) const noexcept
{
    return static_cast<float> (value) != valueOnTheGrid[static_cast<size_t> (lane)];
}

// A value is heard where the sound may change: a switch at its point's sample, a jump at its
// sample, anything else on the stream's multiples of four. While a value moves (it changed since
// the grid's last sample) the render hears the host's value itself, between the parameter's
// steps; once it rests, its step. Both follow from the host's values at those samples alone, so
// where the host cuts its blocks (and so where its points and lines end) moves nothing.
bool Vst3Component::dueAt (int lane, int32 sample, double& value, float& heard, bool& changesLater) noexcept
{
    const auto i = static_cast<size_t> (lane);
    changesLater = false;
    if (lane == hostBypassLane || parameterTable[lane].isSwitch)
    {
        if (! lines.hasQueue (lane))
            return false;
        value = lines.valueNow (lane);
        if (lane == hostBypassLane)
            return (value >= 0.5) != instance->hostBypassed.load (std::memory_order_relaxed);
        return onOrOff (value) != appliedValue[i];
    }
    const auto queued = lines.hasQueue (lane);
    value = queued ? lines.valueNow (lane) : lines.valueAtEnd (lane);
    const auto moving = movedSinceTheGrid (lane, value);
    heard = heardOf (lane, value, moving);
    const auto onGrid = onStreamGrid (sample);
    if (onGrid)
        valueOnTheGrid[i] = static_cast<float> (value);
    // A value that moves, or a line that will, is looked at again on the grid's next sample.
    changesLater = moving || (queued && lines.lineMoves (lane));
    if (heard == heardValue[i])
        return false;
    if (onGrid)
        return true;
    // A jump: a line of at most one sample that moves more than a step of the grid.
    if (queued && lines.landedOnPoint (lane) && lines.arrivedInOneSample (lane)
        && std::abs (stepOf (lane, value) - stepOf (lane, lines.valueBeforeLastPoint (lane))) > 1.5f * parameterTable[lane].step)
        return true;
    // Heard at the next sample of the grid.
    changesLater = true;
    return false;
}

Vst3Component::Due Vst3Component::dueAt (int32 sample) noexcept
{
    Due due;
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto l = static_cast<size_t> (lane);
        if (sample < quietUntil[l])
            continue;
        bool changesLater = false;
        if (dueAt (lane, sample, due.values[l], due.heard[l], changesLater))
            due.lanes |= 1u << lane;
        else if (! changesLater)
            // Nothing changes for it before its next point, if it has one.
            quietUntil[l] = lines.hasQueue (lane) ? lines.nextPointOf (lane) : std::numeric_limits<int32>::max();
        due.changesLater = due.changesLater || changesLater;
    }
    return due;
}

void Vst3Component::apply (const Due& due) noexcept
{
    for (int lane = 0; lane < numLanes; ++lane)
        if ((due.lanes & (1u << lane)) != 0)
            applyLane (lane, due.values[static_cast<size_t> (lane)], due.heard[static_cast<size_t> (lane)]);
}

void Vst3Component::applyLane (int lane, double value, float heard) noexcept
{
    if (lane == hostBypassLane)
    {
        instance->hostBypassed.store (value >= 0.5, std::memory_order_relaxed);
        return;
    }
    const auto i = static_cast<size_t> (lane);
    if (parameterTable[lane].isSwitch)
    {
        const auto normalised = onOrOff (value);
        if (normalised != appliedValue[i])
            valueAfterApply[i] = takeHostValue (instance->getParameter (lane), instance->getRawValue (lane), normalised);
        appliedValue[i] = normalised;
        return;
    }
    const auto normalised = static_cast<float> (value);
    if (normalised == appliedValue[i] && heard == heardValue[i])
        return;
    heardValue[i] = heard;
    appliedValue[i] = normalised;
    unpublished |= 1u << lane;
    // The placement's values reach the render through its lanes; the parameters take them once
    // a part, the rest at once.
    if (lane >= numPlacementLanes)
        publish (lane);
}

void Vst3Component::publish (int lane) noexcept
{
    const auto i = static_cast<size_t> (lane);
    valueAfterApply[i] = takeHostValueHeardAs (instance->getParameter (lane), instance->getRawValue (lane), appliedValue[i], heardValue[i]);
    unpublished &= ~(1u << lane);
}

void Vst3Component::publishAll() noexcept
{
    for (int lane = 0; unpublished != 0 && lane < numPluginParameters; ++lane)
        if ((unpublished & (1u << lane)) != 0)
            publish (lane);
}

void Vst3Component::takeChangesWithoutRendering (uint32 queued) noexcept
{
    lines.endBlock();
    for (int lane = 0; lane < numLanes; ++lane)
        if ((queued & (1u << lane)) != 0)
            applyLane (lane, lines.valueAtEnd (lane));
    publishAll();
}

tresult Vst3Component::process (Vst::ProcessData& data)
{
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

    if (data.symbolicSampleSize != Vst::kSample32)
    {
        takeChangesWithoutRendering (queued);
        clearOutputs (data);
        return kResultFalse;
    }

    const auto canRender = active.load (std::memory_order_relaxed) && numSamples > 0 && data.numOutputs > 0
                        && data.outputs != nullptr && data.outputs[0].numChannels >= 2
                        && data.outputs[0].channelBuffers32 != nullptr && scratch.getNumSamples() > 0;
    if (! canRender)
    {
        takeChangesWithoutRendering (queued);
        clearOutputs (data);
        return kResultOk;
    }

    processor.setNonRealtime (data.processMode == Vst::kOffline);
    processor.followHeadFor (numSamples);
    // The placement's values go to the render sample by sample, so lines and steps of them cut
    // nothing. A part ends where anything else the render reads changes (a switch, the mix, the
    // output), or where the scratch buffers end.
    const auto partLimit = scratch.getNumSamples();
    int32 partStart = 0, heardUpTo = 0;
    bool placementMovesInPart = false; // then its lanes are written from the part's start on
    const auto hearUpTo = [&] (int32 end) {
        for (int lane = 0; lane < numPlacementLanes; ++lane)
            std::fill (heardLanes.getWritePointer (lane) + (heardUpTo - partStart),
                       heardLanes.getWritePointer (lane) + (end - partStart), heardValue[static_cast<size_t> (lane)]);
        heardUpTo = end;
    };
    const auto renderPartUpTo = [&] (int32 end) {
        if (placementMovesInPart)
            hearUpTo (end);
        publishAll();
        renderPart (data, partStart, end - partStart, placementMovesInPart);
        partStart = heardUpTo = end;
        placementMovesInPart = false;
    };
    lines.moveTo (0);
    auto due = dueAt (0);
    apply (due);
    for (int32 t = 0;;)
    {
        auto next = juce::jmin (numSamples, lines.nextPoint(), partStart + partLimit);
        if (due.changesLater)
            next = juce::jmin (next, nextOnStreamGrid (t + 1));
        // Always later than now, even for a host that runs two threads through this at once and
        // so moves the lines under our feet: the block still ends.
        next = juce::jmax (next, t + 1);
        if (next >= numSamples)
            break;
        lines.moveTo (next);
        due = dueAt (next);
        if (next == partStart + partLimit || (due.lanes & ~placementLanes) != 0)
            renderPartUpTo (next);
        else if ((due.lanes & placementLanes) != 0)
        {
            // The values so far, up to where they change.
            placementMovesInPart = true;
            hearUpTo (next);
        }
        apply (due);
        t = next;
    }
    renderPartUpTo (numSamples);
    // Where the value stands as the next block starts (a point past the block, or the last one):
    // a switch takes it now, and a value when that block starts on the grid, where it would be
    // heard first anyway; so the host and a project saved before that block see it.
    const auto nextStartIsOnGrid = onStreamGrid (numSamples);
    lines.endBlock();
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto isSwitch = lane == hostBypassLane || parameterTable[lane].isSwitch;
        if (! (isSwitch ? (queued & (1u << lane)) != 0 : nextStartIsOnGrid))
            continue;
        // Heard as the next block's first sample will hear it; that sample looks again.
        const auto value = lines.valueAtEnd (lane);
        const auto heard = isSwitch ? 0.0f : heardOf (lane, value, movedSinceTheGrid (lane, value));
        if (isSwitch || heard != heardValue[static_cast<size_t> (lane)])
            applyLane (lane, value, heard);
    }
    publishAll();
    streamPhase = (streamPhase + numSamples % runOfFour) % runOfFour;

    data.outputs[0].silenceFlags = 0;
    return kResultOk;
}

void Vst3Component::renderPart (Vst::ProcessData& data, int32 offset, int32 numSamples, bool placementMoves) noexcept
{
    // A part is always inside the block and the scratch buffers; only two threads in one
    // instance at once (a host fault) could make one that is not, and it is then left out.
    if (numSamples <= 0 || offset < 0 || numSamples > scratch.getNumSamples() || offset + numSamples > data.numSamples)
        return;
    float* channels[2] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
    juce::AudioBuffer<float> block (channels, 2, numSamples);

    // Copied in first: hosts may hand the same buffers as input and output.
    const auto* input = data.numInputs > 0 && data.inputs != nullptr && inputBusActive ? &data.inputs[0] : nullptr;
    const auto inputChannels = input != nullptr && input->channelBuffers32 != nullptr ? input->numChannels : 0;
    for (int32 c = 0; c < 2; ++c)
    {
        const auto* source = c < inputChannels ? input->channelBuffers32[c] : nullptr;
        if (source == nullptr && c == 1 && inputChannels == 1)
            source = input->channelBuffers32[0];
        if (source != nullptr)
            std::memcpy (channels[c], source + offset, sizeof (float) * static_cast<size_t> (numSamples));
        else
            block.clear (c, 0, numSamples);
    }

    if (instance->hostBypassed.load (std::memory_order_relaxed))
        processor.processBlockBypassed (block, noMidi);
    else
    {
        const PlacementTargetLanes heard { heardLanes.getReadPointer (0), heardLanes.getReadPointer (1),
                                           heardLanes.getReadPointer (2), heardLanes.getReadPointer (3),
                                           heardLanes.getReadPointer (4) };
        processor.processPart (block, placementMoves ? &heard : nullptr);
    }

    auto& output = data.outputs[0];
    for (int32 c = 0; c < output.numChannels; ++c)
        if (auto* destination = output.channelBuffers32[c])
        {
            if (c < 2 && outputBusActive)
                std::memcpy (destination + offset, channels[c], sizeof (float) * static_cast<size_t> (numSamples));
            else
                std::memset (destination + offset, 0, sizeof (float) * static_cast<size_t> (numSamples));
        }
}

void Vst3Component::clearOutputs (Vst::ProcessData& data) noexcept
{
    if (data.outputs == nullptr || data.numSamples <= 0)
        return;
    const auto bytesPerSample = data.symbolicSampleSize == Vst::kSample64 ? sizeof (double) : sizeof (float);
    for (int32 b = 0; b < data.numOutputs; ++b)
    {
        auto& bus = data.outputs[b];
        if (bus.channelBuffers32 == nullptr)
            continue;
        for (int32 c = 0; c < bus.numChannels; ++c)
            if (bus.channelBuffers32[c] != nullptr)
                std::memset (bus.channelBuffers32[c], 0, bytesPerSample * static_cast<size_t> (data.numSamples));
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

        const auto& parts = chunk->parts;
        if (parts.hostBypassed.has_value())
            instance->hostBypassed.store (*parts.hostBypassed);
        if (parts.processorStateSize > 0)
        {
            const Vst3Instance::HostValues fromTheHost (*instance);
            processor.setStateInformation (parts.processorState, static_cast<int> (parts.processorStateSize));
        }
        return kResultOk;
    });
}

//==================================================================================================
tresult Vst3Component::connect (Vst::IConnectionPoint* other)
{
    if (other == nullptr)
        return kInvalidArgument;
    return withoutThrowing (kInternalError, [&] {
        auto* message = new InstanceMessage (instance->getNumber());
        other->notify (message);
        message->release();
        return kResultOk;
    });
}

tresult Vst3Component::disconnect (Vst::IConnectionPoint*)
{
    return kResultOk;
}
} // namespace tessaravine::vst3
