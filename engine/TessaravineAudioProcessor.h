#pragma once

#include "LivePace.h"
#include "ParameterIDs.h"
#include "Surroundings.h"
#include "renderer/BinauralRenderer.h"
#include "renderer/PlacementSnapshot.h"

#include "ParameterAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace tessaravine
{

// The engine: the sound, its parameters and its saved state, and nothing else. What it takes from
// outside (the user's head, the track's name) comes through its Surroundings; the window, the
// presets, the head tracker and the scene are made beside it, in one place for every format
// (formats/TessaravinePlugin.h).
class TessaravineAudioProcessor : public juce::AudioProcessor
{
public:
    // The window lives layers up: whoever makes the plug-in tells the processor how to make it. A
    // processor made without one (the command-line render, the tests of the sound) has no window.
    using EditorFactory = std::function<juce::AudioProcessorEditor* (TessaravineAudioProcessor&)>;

    TessaravineAudioProcessor();
    ~TessaravineAudioProcessor() override;

    // The block size a format prepares for when its host announces none that makes sense; longer
    // blocks are rendered in parts.
    static constexpr int fallbackBlockSize = 4096;

    // Gives the processor its surroundings, before a host sees it; it owns them from then on.
    void setSurroundings (std::unique_ptr<Surroundings> newSurroundings);
    // How to make its window, before a host sees it.
    void setEditorFactory (EditorFactory factory) { makeEditor = std::move (factory); }
    Surroundings* getSurroundings() const noexcept { return surroundings.get(); }

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================================
    const juce::String getName() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // A far source arrives late (its distance over the speed of sound) and the chain rings after
    // it: hosts that stop processing at the end of a region need to know, or they cut it off.
    double getTailLengthSeconds() const override { return renderer.getTailSeconds(); }

    bool hasEditor() const override { return makeEditor != nullptr; }
    juce::AudioProcessorEditor* createEditor() override { return makeEditor != nullptr ? makeEditor (*this) : nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    // For a format that renders a host's block in parts (where automation changes a switch, the
    // mix or the output): the tracked head is looked at once for the whole block, then each part
    // renders as processBlock would, without looking again; with the placement's targets sample
    // by sample where the host moves them within the part.
    void followHeadFor (int blockSamples) noexcept { followHead (blockSamples); }
    void processPart (juce::AudioBuffer<float>& buffer, const PlacementTargetLanes* targetLanes = nullptr) noexcept;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override { restoreState (data, sizeInBytes); }
    // The same, saying whether the state was taken: false, with nothing changed, for bytes that
    // are not a state of ours or not safe to read.
    bool restoreState (const void* data, int sizeInBytes);

    PlacementSnapshot getPlacementSnapshot() const noexcept { return renderer.getSnapshot(); }

    // The placement starts at the parameters as they are now, as after prepareToPlay, for a format
    // that sets them only with its first block after preparing. Audio thread, before that block.
    void startAtParameters() noexcept { renderer.settleOnTargets(); }

    // For tests and tools that look inside the render chain.
    const BinauralRenderer& getRenderer() const noexcept { return renderer; }

    // The host's name and colour for the track, for the surroundings.
    void updateTrackProperties (const TrackProperties& properties) override;
    // Whether the host's own bypass holds this instance. Any thread.
    const std::atomic<bool>& hostBypassedFlag() const noexcept { return hostBypassed; }

    // Whether this instance's listener is one with the other linked instances' (the windows turn
    // them together). Saved with the state only while on, so a state saved without it keeps its
    // bytes. Any thread.
    const std::atomic<bool>& listenerLinkedFlag() const noexcept { return listenerLinked; }
    void setListenerLinked (bool linked) noexcept { listenerLinked.store (linked); }

    // Whether the host prepared for a rate the model cannot render at (the output is then silent
    // until it prepares for one it can), and which. Any thread.
    bool isSampleRateRefused() const noexcept { return sampleRateRefused.load (std::memory_order_relaxed); }
    double getRefusedSampleRate() const noexcept { return refusedSampleRate.load (std::memory_order_relaxed); }
    // For a format that refuses a rate itself: the same silence and notice as prepareToPlay gives.
    void refuseSampleRate (double sampleRate) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    // The same parameters by type, for every reader and writer of real values.
    const ParameterAccess parameterAccess { parameters };

private:
    // The tracked head's turn for this block, read without a lock from the receiver's thread.
    void followHead (int numSamples) noexcept;
    // The input passes as it came, mono to both sides: the plug-in's own bypass and the host's.
    void passBypassed (juce::AudioBuffer<float>& buffer) noexcept;

    EditorFactory makeEditor;

    // Read once per block, without a lookup.
    float currentValue (Parameter p) const noexcept
    {
        return parameterAccess.valueOf (p).load (std::memory_order_relaxed);
    }

    BinauralRenderer renderer;
    // Set by a bypassed block: the audio the chain holds is from before the bypass, so rendering
    // starts again from silence. Audio thread only.
    bool audioHistoryIsStale = false;
    // Whether the host's own bypass holds this instance, for the other windows to show.
    std::atomic<bool> hostBypassed { false };
    std::atomic<bool> listenerLinked { false };
    std::atomic<bool> sampleRateRefused { false };
    std::atomic<double> refusedSampleRate { 0.0 };
    // Whether a host that does not say it renders offline plays live. Audio thread only.
    LivePace livePace;

    // Last: they may point into the processor (its parameters, its bypass), so they go first.
    std::unique_ptr<Surroundings> surroundings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaravineAudioProcessor)
};
} // namespace tessaravine
