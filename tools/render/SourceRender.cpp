#include "SourceRender.h"

#include "services/presets/PresetLibrary.h"

#include <cmath>

namespace tessaravine
{

void setParameterValue (TessaravineAudioProcessor& processor, const juce::String& id, float realValue)
{
    if (const auto parameter = ParameterAccess::named (id))
        processor.parameterAccess.write (*parameter, realValue);
}

// Moves the source along its orbit to where it is at `seconds`, facing the listener.
class Orbit
{
public:
    Orbit (const ParameterAccess& parameters, double periodSeconds, float orbitRadius, double bearingAtStart)
        : access (parameters), period (periodSeconds), radius (orbitRadius), startBearing (bearingAtStart)
    {
    }

    // Where the source is at a time: Source X, Source Y and Source Direction.
    std::array<float, 3> valuesAt (double seconds) const
    {
        // Whole turns are dropped first, so the angle stays small however long the file.
        const double turns = seconds / period;
        const auto bearing = startBearing + juce::MathConstants<double>::twoPi * (turns - std::floor (turns));
        return { radius * static_cast<float> (std::sin (bearing)), radius * static_cast<float> (std::cos (bearing)),
                 wrapDegrees (static_cast<float> (juce::radiansToDegrees (bearing)) + 180.0f) };
    }

    // Whether the source moves on its parameters' grid at this time; it is then moved by apply().
    bool changesAt (double seconds)
    {
        due = valuesAt (seconds);
        for (size_t i = 0; i < placement.size(); ++i)
        {
            const auto& parameter = access[placement[i]];
            if (parameter.convertFrom0to1 (parameter.convertTo0to1 (due[i])) != access.read (placement[i]))
                return true;
        }
        return false;
    }
    void apply() const
    {
        for (size_t i = 0; i < placement.size(); ++i)
            access.write (placement[i], due[i]);
    }

private:
    static constexpr std::array<Parameter, 3> placement { Parameter::sourceX, Parameter::sourceY, Parameter::sourceDirection };
    const ParameterAccess& access;
    double period;
    float radius;
    double startBearing;
    std::array<float, 3> due {};
};

SourceRender::SourceRender (const SourceSetup& setup) : blockSize (setup.blockSize), sampleRate (setup.sampleRate)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setup.inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);

    if (setup.presetState.isValid())
        applyPresetState (processor.parameters, setup.presetState);
    for (const auto& [id, value] : setup.parameterValues)
        setParameterValue (processor, id, value);
}

SourceRender::~SourceRender() = default;

std::variant<std::unique_ptr<SourceRender>, UsageError> SourceRender::create (const SourceSetup& setup)
{
    std::unique_ptr<SourceRender> render (new SourceRender (setup));
    auto& processor = render->processor;

    if (setup.orbit)
    {
        const auto x = processor.parameterAccess.read (Parameter::sourceX);
        const auto y = processor.parameterAccess.read (Parameter::sourceY);
        const auto radius = std::min (setup.orbit->radius.value_or (std::sqrt (x * x + y * y)), 1.0f);
        if (! (radius > 0.0f))
            return UsageError { "the source starts at the listener, so the orbit has no radius: give --orbit-radius" };
        render->orbit = std::make_unique<Orbit> (processor.parameterAccess, setup.orbit->periodSeconds, radius, std::atan2 (x, y));
    }

    // The automation's lines and the orbit are followed to the sample (the orbit on every fourth).
    // What stands at sample 0 is in place before the smoothers snap to it.
    render->timeline = std::make_unique<AutomationTimeline> (setup.automation, setup.sampleRate, processor.parameters);
    render->apply (render->changesAt (0));

    processor.setRateAndBufferSizeDetails (setup.sampleRate, setup.blockSize);
    processor.prepareToPlay (setup.sampleRate, setup.blockSize);
    return render;
}

juce::int64 SourceRender::tailSamples() const
{
    return static_cast<juce::int64> (std::ceil (processor.getTailLengthSeconds() * sampleRate));
}

std::pair<bool, bool> SourceRender::changesAt (juce::int64 sample)
{
    const bool automated = timeline->changesAt (sample);
    const bool orbiting = orbit && sample % 4 == 0 && orbit->changesAt (static_cast<double> (sample) / sampleRate);
    return { automated, orbiting };
}

void SourceRender::apply (std::pair<bool, bool> changes)
{
    if (changes.first)
        timeline->apply();
    if (changes.second)
        orbit->apply();
}

void SourceRender::render (juce::AudioBuffer<float>& block)
{
    // The blocks fall where they would in one pass over the whole source.
    for (int done = 0; done < block.getNumSamples();)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (blockSize - position % blockSize, block.getNumSamples() - done));
        renderBlock (block, done, n);
        done += n;
        position += n;
    }
}

void SourceRender::renderBlock (juce::AudioBuffer<float>& block, int offset, int n)
{
    int partStart = 0;
    const auto renderPart = [&] (int end) {
        juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), 2, offset + partStart, end - partStart);
        processor.processBlock (part, midi);
        partStart = end;
    };
    for (int i = position == 0 ? 1 : 0; i < n; ++i)
        if (const auto changes = changesAt (position + i); changes.first || changes.second)
        {
            if (i > partStart)
                renderPart (i);
            apply (changes);
        }
    renderPart (n);
}
} // namespace tessaravine
