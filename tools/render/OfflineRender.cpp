#include "OfflineRender.h"

#include "editor/PresetLibrary.h"

#include <cmath>
#include <filesystem>

namespace
{
bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    std::error_code error;
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

// Moves the source along its orbit to where it is at `seconds`, facing the listener.
class Orbit
{
public:
    Orbit (const OrbitMotion& motion, float startX, float startY)
        : period (motion.periodSeconds),
          radius (motion.radius.value_or (std::sqrt (startX * startX + startY * startY))),
          startBearing (std::atan2 (startX, startY))
    {
        if (radius <= 0.0f)
            radius = 0.3f;
    }

    void apply (TessaravineAudioProcessor& processor, double seconds) const
    {
        const auto bearing = startBearing + juce::MathConstants<double>::twoPi * seconds / period;
        setParameterValue (processor, ParameterIDs::sourceX, radius * static_cast<float> (std::sin (bearing)));
        setParameterValue (processor, ParameterIDs::sourceY, radius * static_cast<float> (std::cos (bearing)));
        setParameterValue (processor, ParameterIDs::sourceDirection,
                           wrapDegrees (static_cast<float> (juce::radiansToDegrees (bearing)) + 180.0f));
    }

private:
    double period;
    float radius;
    double startBearing;
};

// A source that localises well on headphones: short noise bursts and plucked tones.
juce::AudioBuffer<float> demoSource (double sampleRate, double seconds)
{
    const int length = static_cast<int> (sampleRate * seconds);
    juce::AudioBuffer<float> source (1, length);
    source.clear();
    juce::Random random (2026);

    const double notes[] = { 220.0, 277.18, 329.63, 440.0, 329.63, 277.18 };
    const int spacing = static_cast<int> (sampleRate * 0.4);
    for (int start = 0, n = 0; start < length; start += spacing, ++n)
    {
        const double frequency = notes[n % 6];
        for (int i = 0; start + i < length && i < spacing; ++i)
        {
            const double t = i / sampleRate;
            const double burst = (random.nextFloat() * 2.0 - 1.0) * std::exp (-t / 0.012) * 0.5;
            double tone = 0.0;
            for (int h = 1; h <= 4; ++h)
                tone += std::sin (juce::MathConstants<double>::twoPi * frequency * h * t) / (h * h);
            tone *= 0.35 * std::exp (-t / 0.18);
            source.setSample (0, start + i, static_cast<float> (burst + tone));
        }
    }
    return source;
}
} // namespace

std::variant<LoadedAudio, UsageError> loadAudioFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return UsageError { "input file '" + file.getFullPathName() + "' does not exist" };

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);

    std::unique_ptr<juce::InputStream> stream (file.createInputStream());
    if (stream == nullptr)
        return UsageError { "cannot read input file '" + file.getFullPathName() + "'" };

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return UsageError { "input file '" + file.getFullPathName() + "' is not a WAV or AIFF file this tool can read" };

    if (reader->numChannels < 1 || reader->numChannels > 2)
        return UsageError { "input file '" + file.getFullPathName() + "' has " + juce::String (reader->numChannels)
                            + " channels; only mono and stereo are supported" };
    if (! (reader->sampleRate >= 1000.0 && reader->sampleRate <= 768000.0))
        return UsageError { "input file '" + file.getFullPathName() + "' has an unsupported sample rate" };
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return UsageError { "input file '" + file.getFullPathName() + "' is too long" };

    LoadedAudio audio;
    audio.sampleRate = reader->sampleRate;
    const auto length = static_cast<int> (reader->lengthInSamples);
    audio.samples.setSize (static_cast<int> (reader->numChannels), length);
    if (! reader->read (&audio.samples, 0, length, 0, true, true))
        return UsageError { "could not read the audio in '" + file.getFullPathName() + "'" };
    return audio;
}

std::optional<UsageError> writeWavAtomically (const juce::File& target, const juce::AudioBuffer<float>& audio,
                                              double sampleRate, int bitsPerSample)
{
    if (! target.getParentDirectory().isDirectory())
        return UsageError { "the folder of output file '" + target.getFullPathName() + "' does not exist" };
    if (target.isDirectory())
        return UsageError { "output '" + target.getFullPathName() + "' is a folder" };

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        std::unique_ptr<juce::OutputStream> stream (temporary.getFile().createOutputStream());
        if (stream == nullptr)
            return UsageError { "cannot write to the folder of '" + target.getFullPathName() + "'" };

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()),
                                 bitsPerSample, {}, 0));
        if (writer == nullptr)
            return UsageError { "cannot write a WAV file at " + juce::String (sampleRate) + " Hz" };
        stream.release(); // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) || ! writer->flush())
            return UsageError { "writing '" + target.getFullPathName() + "' failed (is the disk full?)" };
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return UsageError { "could not move the finished render to '" + target.getFullPathName() + "'" };
    return std::nullopt;
}

void setParameterValue (TessaravineAudioProcessor& processor, const juce::String& id, float realValue)
{
    if (auto* parameter = processor.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}

juce::AudioBuffer<float> renderThroughProcessor (const juce::AudioBuffer<float>& input, double sampleRate,
                                                 const RenderOptions& options, const juce::ValueTree& presetState,
                                                 const ProgressCallback& progress)
{
    TessaravineAudioProcessor processor;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);

    if (presetState.isValid())
        applyPresetState (processor.parameters, presetState);

    for (const auto& [id, value] : options.parameterValues)
        setParameterValue (processor, id, value);

    std::optional<Orbit> orbit;
    if (options.orbit)
        orbit.emplace (*options.orbit, processor.parameters.getRawParameterValue (ParameterIDs::sourceX)->load(),
                       processor.parameters.getRawParameterValue (ParameterIDs::sourceY)->load());

    // Automation at time 0 and the orbit's start are in place before the smoothers snap to them.
    // After that, a point takes effect at the start of the block that contains its time.
    auto nextPoint = options.automation.begin();
    const auto applyBefore = [&] (double blockStart, double blockEnd) {
        for (; nextPoint != options.automation.end() && nextPoint->seconds < blockEnd; ++nextPoint)
            setParameterValue (processor, nextPoint->parameterId, nextPoint->value);
        if (orbit)
            orbit->apply (processor, blockStart);
    };
    applyBefore (0.0, std::nextafter (0.0, 1.0));

    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);

    const int length = input.getNumSamples();
    juce::AudioBuffer<float> output (2, length);
    juce::AudioBuffer<float> block (2, options.blockSize);
    juce::MidiBuffer midi;
    double lastReported = 0.0;

    for (int start = 0; start < length; start += options.blockSize)
    {
        const int n = std::min (options.blockSize, length - start);
        applyBefore (start / sampleRate, (start + n) / sampleRate);

        block.setSize (2, n, false, false, true);
        block.clear();
        for (int c = 0; c < input.getNumChannels(); ++c)
            block.copyFrom (c, 0, input, c, start, n);

        processor.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, block, c, 0, n);

        const double done = static_cast<double> (start + n) / length;
        if (progress && done - lastReported >= 0.1)
        {
            progress (done);
            lastReported = done;
        }
    }
    return output;
}

std::optional<UsageError> runRender (const RenderOptions& options, const ProgressCallback& progress)
{
    if (sameFile (options.input, options.output))
        return UsageError { "the output file must not be the input file '" + options.input.getFullPathName() + "'" };

    // The preset file is read once, here; the render applies what was found.
    juce::ValueTree presetState;
    if (options.presetName)
    {
        const auto library = readPresetFile (getPresetFile());
        const auto index = findPresetIndex (library.presets, *options.presetName);
        if (index < 0)
            return UsageError { "there is no user preset named '" + *options.presetName + "' in "
                                + getPresetFile().getFullPathName() };
        presetState = library.presets[static_cast<size_t> (index)].state;
    }

    auto loaded = loadAudioFile (options.input);
    if (auto* error = std::get_if<UsageError> (&loaded))
        return *error;
    const auto& audio = std::get<LoadedAudio> (loaded);

    // Long files report their progress; short ones finish before anybody would look.
    const bool worthReporting = audio.samples.getNumSamples() > audio.sampleRate * 10.0;
    const auto rendered =
        renderThroughProcessor (audio.samples, audio.sampleRate, options, presetState,
                                worthReporting ? progress : ProgressCallback {});
    return writeWavAtomically (options.output, rendered, audio.sampleRate, options.bitsPerSample);
}

std::optional<UsageError> writeDemo (const juce::File& folder, const ProgressCallback& progress)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        return UsageError { "cannot create the demo folder '" + folder.getFullPathName() + "'" };

    constexpr double rate = 48000.0;
    const auto source = demoSource (rate, 12.0);
    if (auto error = writeWavAtomically (folder.getChildFile ("demo-source.wav"), source, rate, 24))
        return error;

    struct Placement
    {
        const char* file;
        std::map<juce::String, float> values;
        std::optional<OrbitMotion> orbit;
    };
    const Placement placements[] = {
        { "demo-front.wav", { { "sourceX", 0.0f }, { "sourceY", 0.3f }, { "sourceDirection", 180.0f } }, {} },
        { "demo-right.wav", { { "sourceX", 0.3f }, { "sourceY", 0.0f }, { "sourceDirection", -90.0f } }, {} },
        { "demo-left-close.wav", { { "sourceX", -0.08f }, { "sourceY", 0.0f }, { "sourceDirection", 90.0f } }, {} },
        { "demo-behind.wav", { { "sourceX", 0.0f }, { "sourceY", -0.3f }, { "sourceDirection", 0.0f } }, {} },
        { "demo-orbit.wav", { { "sourceX", 0.0f }, { "sourceY", 0.25f } }, OrbitMotion { 6.0, {} } },
    };

    int index = 0;
    for (const auto& placement : placements)
    {
        RenderOptions options;
        options.parameterValues = placement.values;
        options.orbit = placement.orbit;
        const auto rendered = renderThroughProcessor (source, rate, options);
        if (auto error = writeWavAtomically (folder.getChildFile (placement.file), rendered, rate, 24))
            return error;
        if (progress)
            progress (static_cast<double> (++index) / std::size (placements));
    }
    return std::nullopt;
}
