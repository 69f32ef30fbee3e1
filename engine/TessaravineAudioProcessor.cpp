#include "TessaravineAudioProcessor.h"

#include "Identity.h"
#include "ParameterTable.h"
#include "TextSafety.h"

#include <cmath>
#include <utility>

namespace tessaravine
{

namespace
{
// The one thing a state holds besides the parameters, and only while it is on.
const juce::Identifier linkedListenerProperty ("linkedListener");

// Floats get a linear range (skew 1), so Output at 0 dB sits at (0 + 24) / 36, about 0.67 of the
// host's 0 to 1 scale. The label must point to a string, empty for no unit, since its first
// character is read.
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterInfo& info)
{
    const juce::ParameterID id { info.id, 0 };
    if (info.isSwitch)
        return std::make_unique<juce::AudioParameterBool> (id, info.name, info.defaultValue >= 0.5f);

    auto attributes = juce::AudioParameterFloatAttributes();
    if (*info.label != 0)
        attributes = attributes.withLabel (info.label);
    return std::make_unique<juce::AudioParameterFloat> (
        id, info.name, juce::NormalisableRange<float> (info.minimum, info.maximum, info.step, 1.0f), info.defaultValue,
        attributes);
}

// The XML text of a saved-state block, as far as the block holds it; empty when the block is
// too short to have any.
std::pair<const char*, size_t> savedStateText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return { nullptr, 0 };

    const auto* bytes = static_cast<const uint8_t*> (data);
    const auto declared = juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto present = static_cast<size_t> (sizeInBytes - 8);
    return { reinterpret_cast<const char*> (bytes + 8), juce::jmin (static_cast<size_t> (declared), present) };
}
// A saved value that is not a finite number ("nan", "inf", 1e999 in a damaged project) would
// reach the sound and every later save: such an entry is taken as missing, so its parameter
// returns to its default, as for any entry a state lacks.
void dropValuesThatAreNotNumbers (juce::XmlElement& state)
{
    for (auto* entry = state.getFirstChildElement(); entry != nullptr;)
    {
        auto* next = entry->getNextElement();
        if (entry->hasAttribute ("value") && ! std::isfinite (entry->getDoubleAttribute ("value"))
            && findParameterInfo (entry->getStringAttribute ("id").toRawUTF8()) != nullptr)
            state.removeChildElement (entry, true);
        entry = next;
    }
}
} // namespace

TessaravineAudioProcessor::TessaravineAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout()),
      renderer ({ &parameterAccess.valueOf (Parameter::sourceX), &parameterAccess.valueOf (Parameter::sourceY),
                  &parameterAccess.valueOf (Parameter::sourceDirection), &parameterAccess.valueOf (Parameter::listenerDirection),
                  &parameterAccess.valueOf (Parameter::blur) })
{
}

TessaravineAudioProcessor::~TessaravineAudioProcessor()
{
    // Released in the body, while every member is still alive, whatever order they are declared
    // in.
    surroundings.reset();
}

void TessaravineAudioProcessor::setSurroundings (std::unique_ptr<Surroundings> newSurroundings)
{
    // Destroys any previous surroundings. followHead reads this pointer on the audio thread
    // without synchronisation, so it must not change while blocks are running.
    surroundings = std::move (newSurroundings);
}

juce::AudioProcessorValueTreeState::ParameterLayout TessaravineAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& info : parameterTable)
        layout.add (makeParameter (info));
    return layout;
}

const juce::String TessaravineAudioProcessor::getName() const
{
    return identity::productName;
}

bool TessaravineAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

void TessaravineAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // Formats that can refuse a rate do so before this; the others get silence at one the model
    // cannot render at, never what it would make of it.
    if (! BinauralRenderer::rendersAt (sampleRate))
    {
        refuseSampleRate (sampleRate);
        return;
    }
    sampleRateRefused.store (false, std::memory_order_relaxed);
    renderer.prepare (sampleRate);
    audioHistoryIsStale = false;
    livePace.reset();
}

void TessaravineAudioProcessor::refuseSampleRate (double sampleRate) noexcept
{
    refusedSampleRate.store (sampleRate, std::memory_order_relaxed);
    sampleRateRefused.store (true, std::memory_order_relaxed);
}

void TessaravineAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    followHead (buffer.getNumSamples());
    processPart (buffer);
}

void TessaravineAudioProcessor::processPart (juce::AudioBuffer<float>& buffer, const PlacementTargetLanes* targetLanes) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, numSamples);

    if (numSamples <= 0 || getTotalNumOutputChannels() < 2 || buffer.getNumChannels() < 2)
        return;

    if (sampleRateRefused.load (std::memory_order_relaxed))
    {
        buffer.clear();
        return;
    }

    if (currentValue (Parameter::bypass) >= 0.5f)
    {
        passBypassed (buffer);
        return;
    }

    hostBypassed.store (false, std::memory_order_relaxed);
    if (audioHistoryIsStale)
    {
        renderer.clearAudioHistory();
        audioHistoryIsStale = false;
    }

    const auto* right = getTotalNumInputChannels() > 1 ? buffer.getReadPointer (1) : buffer.getReadPointer (0);
    renderer.render (buffer.getReadPointer (0), right, buffer.getWritePointer (0), buffer.getWritePointer (1),
                     numSamples,
                     { currentValue (Parameter::mix), currentValue (Parameter::output) }, targetLanes);
}

void TessaravineAudioProcessor::followHead (int numSamples) noexcept
{
    if (surroundings == nullptr)
        return;
    // What the host renders offline is the mix: no head is in it.
    if (isNonRealtime())
    {
        renderer.dropHeadTurn();
        return;
    }
    // Nor when it renders offline without saying so: until its pace shows it plays live, the
    // head stays out (and glides out, should a live host start to race).
    const auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    // Only blocks not flagged as offline are counted. At 48 kHz a 480-sample block lasts 0.01 s,
    // so the host passes as live with up to 0.75 + 0.01 = 0.76 s of audio asked for in the window.
    if (! livePace.blockIsLive (numSamples / renderer.getSampleRate(), now))
    {
        renderer.setHeadTurn (0.0f);
        return;
    }
    const auto yaw = surroundings->headYawDegrees();
    // NaN means no tracked head, which is rendered as facing straight ahead.
    renderer.setHeadTurn (std::isnan (yaw) ? 0.0f : yaw);
}

void TessaravineAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passBypassed (buffer);
}

void TessaravineAudioProcessor::passBypassed (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto ins = getTotalNumInputChannels();
    const auto outs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    if (outs < 2 || numSamples <= 0)
        return;

    audioHistoryIsStale = true;
    hostBypassed.store (currentValue (Parameter::bypass) < 0.5f, std::memory_order_relaxed);
    if (ins == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    for (auto channel = ins; channel < outs; ++channel)
        if (! (ins == 1 && channel == 1))
            buffer.clear (channel, 0, numSamples);
}

void TessaravineAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    if (surroundings != nullptr)
        surroundings->trackChanged (properties);
}

void TessaravineAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    destination.reset();
    auto state = parameters.copyState();
    // A format may set values on the audio thread straight into what the render reads (the VST3
    // does, to take automation to the sample without a lock): the copy takes every value from there.
    static const juce::Identifier idProperty ("id"), valueProperty ("value");
    // Works on the copied tree, where each parameter is a child with an id and a value, so saving
    // does not alter the live state.
    for (const auto& info : parameterTable)
    {
        auto saved = state.getChildWithProperty (idProperty, juce::String (info.id));
        if (saved.isValid())
            saved.setProperty (valueProperty, parameters.getRawParameterValue (info.id)->load(), nullptr);
    }
    // Removal matters too: a loaded state can bring the property into the tree, and it would be
    // saved again after the listener was unlinked.
    if (listenerLinked.load())
        state.setProperty (linkedListenerProperty, true, nullptr);
    else
        state.removeProperty (linkedListenerProperty, nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

bool TessaravineAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto [text, length] = savedStateText (data, sizeInBytes);
    if (! TextSafety::isSafeXml (text, length))
        return false;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return false;

    dropValuesThatAreNotNumbers (*xml);
    parameters.replaceState (juce::ValueTree::fromXml (*xml));
    listenerLinked.store (xml->getBoolAttribute (linkedListenerProperty.toString()));
    return true;
}
} // namespace tessaravine
