#pragma once

#include "AutomationTimeline.h"
#include "RenderOptions.h"

#include "engine/TessaravineAudioProcessor.h"

#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tessaravine
{

// Sets a parameter from a value in real units, through its value grid, as a host would.
void setParameterValue (TessaravineAudioProcessor& processor, const juce::String& id, float realValue);

// How one source's Tessaravine is set up: a user preset's tree (when valid) first, then values in
// real units, then the automation and the orbit it follows.
struct SourceSetup
{
    int inputChannels = 1; // mono or stereo
    double sampleRate = 48000.0;
    int blockSize = 512;
    juce::ValueTree presetState;
    std::map<juce::String, float> parameterValues;
    std::vector<AutomationPoint> automation; // sorted by time
    std::optional<OrbitMotion> orbit;
};

class Orbit;

// One source through its own processor, as a host's track runs a plug-in: blocks of the setup's
// size from the first sample on, split where the automation or the orbit changes a value, so the
// values are followed to the sample however the caller hands the samples over.
class SourceRender
{
public:
    static std::variant<std::unique_ptr<SourceRender>, UsageError> create (const SourceSetup& setup);
    ~SourceRender();

    juce::int64 tailSamples() const;

    // Renders the next block.getNumSamples() samples in place: the input in the first channels
    // (the others silent), the stereo result in both.
    void render (juce::AudioBuffer<float>& block);

private:
    explicit SourceRender (const SourceSetup& setup);
    void renderBlock (juce::AudioBuffer<float>& block, int offset, int n);
    std::pair<bool, bool> changesAt (juce::int64 sample);
    void apply (std::pair<bool, bool> changes);

    TessaravineAudioProcessor processor;
    int blockSize;
    double sampleRate;
    std::unique_ptr<Orbit> orbit;
    std::unique_ptr<AutomationTimeline> timeline;
    juce::MidiBuffer midi;
    juce::int64 position = 0;
};
} // namespace tessaravine
