/*
 * Carries an LV2 host's calls to the processor and keeps two sources of parameter values, the
 * control ports and restored chunks, from overwriting each other. connect() stores port addresses,
 * which run() reads: it takes the changed control values first, then renders the block in parts no
 * longer than the size the processor was prepared for. save() and restore() move the processor's
 * chunk through the host's callbacks as text, with a bit mask of the parameters whose chunk value
 * is newer than the port. restore() leaves that mask and a flag in atomics, and the next run()
 * acts on them.
 */
#include "Lv2Instance.h"

#include "Identity.h"

#include "formats/HostPart.h"
#include "formats/HostValue.h"
#include "formats/TessaravinePlugin.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace tessaravine::lv2
{
const void* findFeature (const LV2_Feature* const* features, const char* uri) noexcept
{
    if (features == nullptr)
        return nullptr;
    // The host's array has no count: a null pointer ends it.
    for (auto* const* f = features; *f != nullptr; ++f)
        if ((*f)->URI != nullptr && std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

namespace
{
// The largest block the host will run, from its options; zero when it does not say.
int hostsLargestBlock (const LV2_Feature* const* features, const LV2_URID_Map* map) noexcept
{
    const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));
    if (options == nullptr || map == nullptr)
        return 0;
    const auto intType = map->map (map->handle, LV2_ATOM__Int);
    // The maximum is asked for first; the nominal length serves only where no usable maximum is
    // given.
    for (const auto* key : { LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__nominalBlockLength })
    {
        const auto urid = map->map (map->handle, key);
        // An option with key 0 ends the list. A value that is not positive or is above 1048576 is
        // passed over and the search goes on.
        for (const auto* o = options; o->key != 0; ++o)
            if (o->key == urid && o->type == intType && o->size == sizeof (int32_t) && o->value != nullptr)
            {
                int32_t value = 0;
                std::memcpy (&value, o->value, sizeof value);
                if (value > 0 && value <= 1 << 20)
                    return value;
            }
    }
    return 0;
}

// Returns a temporary, so a pointer from toRawUTF8() holds only to the end of the full expression:
// long enough for the map call it is passed to.
juce::String uriWith (const char* suffix)
{
    return juce::String (identity::lv2Uri) + suffix;
}
} // namespace

Lv2Instance::Lv2Instance (double rate, const LV2_Feature* const* features)
    : sampleRate (rate),
      map (static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map)))
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    {
        const PausedMessages paused;
        processor = makeTessaravinePlugin();
    }
    processor->enableAllBuses();

    // NaN equals nothing, itself included, so the first run sees each connected port as changed,
    // whatever it holds.
    lastPortValues.fill (std::numeric_limits<float>::quiet_NaN());

    if (const auto largest = hostsLargestBlock (features, map); largest > 0)
        maximumBlockSize = largest;
    // Allocated here, so that rendering has its buffer before the audio thread needs it. run()
    // splits longer blocks to fit.
    scratch.setSize (2, maximumBlockSize);
}

Lv2Instance::~Lv2Instance()
{
    const PausedMessages paused;
    // Reset by hand while the pause still lives: left to the member's own destruction, the
    // processor would go after the pause had ended.
    processor.reset();
}

void Lv2Instance::connect (uint32_t port, void* data) noexcept
{
    if (port < ports.size())
        ports[port] = data;
}

void Lv2Instance::activate()
{
    processor->setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    processor->prepareToPlay (sampleRate, maximumBlockSize);
    firstRunSinceActivation = true;
}

void Lv2Instance::deactivate()
{
    processor->releaseResources();
}

void Lv2Instance::takeControlPorts() noexcept
{
    // Reading the flag clears it, so one restore affects one run. This comes before the mask is
    // loaded: the acquire makes the mask that restore() stored visible.
    const auto restored = restoredSinceRun.exchange (false, std::memory_order_acquire);
    auto held = heldByChunk.load (std::memory_order_acquire);
    for (uint32_t i = 0; i < numParameterPorts; ++i)
    {
        const auto* port = static_cast<const float*> (ports[PortIndex::firstParameter + i]);
        if (port == nullptr)
            continue;
        const auto value = *port;
        const auto bit = 1u << i;
        const auto unchanged = value == lastPortValues[i];
        // Without a restore, a port still at 0.3 is skipped, and a value set in the window
        // meanwhile stays. After a restore, even an unchanged port goes on to the mask check.
        if (! std::isfinite (value) || (unchanged && ! restored))
            continue;
        lastPortValues[i] = value;
        // The port's value is already noted as seen, so the chunk's value stays until the port
        // moves away from it.
        if (restored && (held & bit) != 0)
            continue;
        // The port now decides this parameter: with a mask of 0b101, a change on port 2 leaves
        // 0b001.
        held &= ~bit;
        applyPortValue (i, value);
    }
    heldByChunk.store (held, std::memory_order_release);
}

void Lv2Instance::applyPortValue (uint32_t parameterIndex, float value) noexcept
{
    if (parameterIndex >= numParameterPorts)
        return;
    const auto which = static_cast<Parameter> (parameterIndex);
    auto& parameter = processor->parameterAccess[which];
    // As the VST3 takes a host's change: the same setting gives the same value to the bit in
    // either format.
    const auto normalised = parameterTable[parameterIndex].isSwitch ? onOrOff (value) : parameter.convertTo0to1 (value);
    // A port that brings the value the parameter already has, such as one set in the window
    // before, changes nothing.
    if (normalised != parameter.getValue())
        takeHostValue (parameter, processor->parameterAccess.heardValueOf (which), normalised);
}

void Lv2Instance::run (uint32_t numFrames) noexcept
{
    // Returning this early leaves the restore flag and the first-run mark in place for a run that
    // has its audio ports.
    for (auto index : { PortIndex::audioInLeft, PortIndex::audioInRight, PortIndex::audioOutLeft, PortIndex::audioOutRight })
        if (ports[index] == nullptr)
            return;
    const OneThreadAtATime::Turn turn (running);
    if (! turn.isOurs())
    {
        std::memset (ports[PortIndex::audioOutLeft], 0, sizeof (float) * numFrames);
        std::memset (ports[PortIndex::audioOutRight], 0, sizeof (float) * numFrames);
        return;
    }

    juce::ScopedNoDenormals noDenormals;
    takeControlPorts();
    // Hosts set the control ports before they run: the placement starts there instead of gliding
    // from the defaults the instance was made with.
    if (std::exchange (firstRunSinceActivation, false))
        processor->startAtParameters();

    const auto* enabled = static_cast<const float*> (ports[PortIndex::enabled]);
    // Negated so that NaN counts as enabled, as an unconnected port does; only a value below 0.5
    // bypasses.
    const auto hostEnabled = enabled == nullptr || ! (*enabled < 0.5f);
    if (const auto* freeWheeling = static_cast<const float*> (ports[PortIndex::freeWheeling]))
        processor->setNonRealtime (*freeWheeling >= 0.5f);

    // Called once with the whole block's length, before it is split.
    processor->followHeadFor (static_cast<int> (numFrames));
    for (uint32_t offset = 0; offset < numFrames;)
    {
        // With a maximum of 1024, a run of 2500 frames becomes parts of 1024, 1024 and 452. A run
        // of 0 frames renders nothing, but its control ports have been taken.
        const auto part = static_cast<int> (std::min<uint32_t> (numFrames - offset, static_cast<uint32_t> (maximumBlockSize)));
        renderPart (offset, part, hostEnabled);
        offset += static_cast<uint32_t> (part);
    }
}

void Lv2Instance::renderPart (uint32_t offset, int numSamples, bool hostEnabled) noexcept
{
    // No callback lock: LV2 keeps activation and state restore off the audio thread, and
    // nothing of ours suspends processing.
    HostPart part;
    for (int c = 0; c < 2; ++c)
    {
        part.input[c] = static_cast<const float*> (ports[c == 0 ? PortIndex::audioInLeft : PortIndex::audioInRight]) + offset;
        part.output[c] = static_cast<float*> (ports[c == 0 ? PortIndex::audioOutLeft : PortIndex::audioOutRight]) + offset;
    }
    part.numSamples = numSamples;
    part.hostBypassed = ! hostEnabled;
    part.renderWith (*processor, scratch);
}

LV2_State_Status Lv2Instance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;
    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);
    // JUCE's own base64 form, with the size in front: fromBase64Encoding() in restore() is its
    // counterpart, not a standard decoder.
    const auto text = chunk.toBase64Encoding();
    // The size counts the terminating null, hence the 1 added.
    const auto status = store (handle, map->map (map->handle, uriWith (stateUriSuffix).toRawUTF8()), text.toRawUTF8(),
                               text.getNumBytesAsUTF8() + 1, map->map (map->handle, LV2_ATOM__String),
                               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (status != LV2_STATE_SUCCESS)
        return status;
    const auto held = static_cast<int32_t> (heldByChunk.load (std::memory_order_acquire));
    return store (handle, map->map (map->handle, uriWith (chunkHoldsUriSuffix).toRawUTF8()), &held, sizeof held,
                  map->map (map->handle, LV2_ATOM__Int), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Instance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const auto* data = static_cast<const char*> (
        retrieve (handle, map->map (map->handle, uriWith (stateUriSuffix).toRawUTF8()), &size, &type, &flags));
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    // Type and size are checked before any of the text is read.
    if (type != map->map (map->handle, LV2_ATOM__String) || size > largestStateText)
        return LV2_STATE_ERR_BAD_TYPE;

    // A string property ends in a null; whatever a damaged session holds, read no further than it.
    const auto length = strnlen (data, size);
    juce::MemoryBlock chunk;
    if (! chunk.fromBase64Encoding (juce::String::fromUTF8 (data, static_cast<int> (length))))
        return LV2_STATE_ERR_UNKNOWN;

    // Without the mark, the state is chunk-only: its chunk holds every parameter.
    auto held = allParameters;
    // Reuses size, type and flags, which described the text until here; the chunk is already
    // decoded.
    const auto* holds = retrieve (handle, map->map (map->handle, uriWith (chunkHoldsUriSuffix).toRawUTF8()), &size, &type, &flags);
    if (holds != nullptr && type == map->map (map->handle, LV2_ATOM__Int) && size == sizeof (int32_t))
    {
        int32_t mark = 0;
        std::memcpy (&mark, holds, sizeof mark);
        // Drops bits that belong to no parameter: with eight parameters, 0x1FF becomes 0xFF.
        held = static_cast<uint32_t> (mark) & allParameters;
    }

    // A state that is not ours changes nothing, and the host is told it was not taken.
    if (! processor->restoreState (chunk.getData(), static_cast<int> (chunk.getSize())))
        return LV2_STATE_ERR_UNKNOWN;
    // The mask goes in before the flag. The other way round, a run could see the flag and still
    // apply the old mask.
    heldByChunk.store (held, std::memory_order_release);
    restoredSinceRun.store (true, std::memory_order_release);
    return LV2_STATE_SUCCESS;
}
} // namespace tessaravine::lv2
