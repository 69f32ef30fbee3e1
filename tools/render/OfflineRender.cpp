#include "OfflineRender.h"

#include "AutomationTimeline.h"

#include "services/presets/PresetLibrary.h"
#include "services/files/RegularFileReader.h"
#include "Interruption.h"
#include "WavContainer.h"

#include <cmath>
#include <filesystem>

using namespace tessaravine;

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
    Orbit (TessaravineAudioProcessor& processor, double periodSeconds, float orbitRadius, double bearingAtStart)
        : period (periodSeconds), radius (orbitRadius), startBearing (bearingAtStart)
    {
        for (size_t i = 0; i < ids.size(); ++i)
        {
            parameters[i] = processor.parameters.getParameter (ids[i]);
            rendered[i] = processor.parameters.getRawParameterValue (ids[i]);
        }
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
        for (size_t i = 0; i < ids.size(); ++i)
            if (parameters[i]->convertFrom0to1 (parameters[i]->convertTo0to1 (due[i])) != rendered[i]->load())
                return true;
        return false;
    }
    void apply() const
    {
        for (size_t i = 0; i < ids.size(); ++i)
            setParameterValue (*parameters[i], due[i]);
    }

private:
    static constexpr std::array<const char*, 3> ids { ParameterIDs::sourceX, ParameterIDs::sourceY, ParameterIDs::sourceDirection };
    double period;
    float radius;
    double startBearing;
    std::array<float, 3> due {};
    std::array<juce::RangedAudioParameter*, 3> parameters {};
    std::array<const std::atomic<float>*, 3> rendered {};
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

namespace
{
juce::String quoted (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

// Watches the file under a format reader: a read that comes up short means the audio data ends
// before the header said it would (the readers themselves fill the rest with silence). It can also
// show the reader a RIFF size that covers the whole file, where the header's own stops short.
class ShortReadWatch final : public juce::InputStream
{
public:
    explicit ShortReadWatch (std::unique_ptr<juce::InputStream> watched) : source (std::move (watched)) {}

    void setRiffSize (juce::uint32 size) noexcept
    {
        for (int i = 0; i < 4; ++i)
            riffSize[i] = static_cast<char> ((size >> (8 * i)) & 0xff);
        riffSizeSet = true;
    }

    void startWatching() noexcept { watching = true; }
    bool cameUpShort() const noexcept { return shortRead; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const auto from = source->getPosition();
        const auto got = source->read (destination, bytes);
        if (watching && got < bytes)
            shortRead = true;
        if (riffSizeSet)
            for (juce::int64 i = std::max<juce::int64> (from, 4); i < std::min<juce::int64> (from + got, 8); ++i)
                static_cast<char*> (destination)[i - from] = riffSize[i - 4];
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    bool watching = false, shortRead = false;
    bool riffSizeSet = false;
    char riffSize[4] = {};
};

struct OpenedInput
{
    std::shared_ptr<juce::AudioFormatReader> reader;
    ShortReadWatch* watch = nullptr; // owned by the reader
};

std::variant<OpenedInput, UsageError> openInput (const juce::File& file)
{
    const auto name = "input file " + quoted (file);
    if (const auto problem = checkRegularFile (file); problem != FileReadProblem::none)
        return UsageError { name + " " + describeProblem (problem, 0) };

    std::unique_ptr<juce::InputStream> stream (file.createInputStream());
    if (stream == nullptr)
        return UsageError { "cannot read " + name };

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);

    const auto container = inspectWavContainer (*stream);
    if (container)
        if (const auto* wavFault = std::get_if<WavFault> (&*container))
            return UsageError { name + " " + wavFault->problem };
    stream->setPosition (0);

    OpenedInput input;
    auto watch = std::make_unique<ShortReadWatch> (std::move (stream));
    input.watch = watch.get();
    const auto* layout = container ? std::get_if<WavLayout> (&*container) : nullptr;
    if (layout != nullptr && layout->correctedRiffSize)
        watch->setRiffSize (*layout->correctedRiffSize);
    input.reader.reset (formats.createReaderFor (std::move (watch)));
    if (input.reader == nullptr)
        return UsageError { name + " is not a WAV or AIFF file this tool can read" };

    const auto& reader = *input.reader;
    if (reader.numChannels < 1 || reader.numChannels > 2)
        return UsageError { name + " has " + juce::String (reader.numChannels)
                            + " channels; only mono and stereo are supported" };
    if (! BinauralRenderer::rendersAt (reader.sampleRate))
        return UsageError { name + " has a sample rate of " + juce::String (reader.sampleRate)
                            + " Hz; from " + juce::String (BinauralRenderer::lowestSampleRate / 1000.0, 0) + " kHz to "
                            + juce::String (BinauralRenderer::highestSampleRate / 1000.0, 0) + " kHz are supported" };

    // The readers step through the data in whole bytes per sample: other depths (12 and 20-bit
    // files keep theirs in 16 and 24-bit containers) would be read as a different file.
    const auto bits = static_cast<int> (reader.bitsPerSample);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return UsageError { name + " has " + juce::String (bits)
                            + "-bit samples; this tool reads 8, 16, 24 and 32-bit files (convert it to 24-bit first)" };

    const auto frameBytes = static_cast<juce::int64> (reader.numChannels) * (bits / 8);
    const auto declaredBytes = reader.lengthInSamples * frameBytes;
    if (reader.lengthInSamples < 0 || file.getSize() < declaredBytes)
        return UsageError { name + " is truncated: its header declares " + juce::String (reader.lengthInSamples)
                            + " frames, but the file is too short to hold them" };
    if (layout != nullptr && reader.lengthInSamples != layout->dataBytes / frameBytes)
        return UsageError { name + " cannot be read as it stands: its 'data' chunk holds "
                            + juce::String (layout->dataBytes / frameBytes) + " frames, of which the reader finds "
                            + juce::String (reader.lengthInSamples) };
    if (reader.lengthInSamples == 0)
        return UsageError { name + " holds no audio" };

    input.watch->startWatching();
    return input;
}

juce::int64 countClipped (const juce::AudioBuffer<float>& block)
{
    juce::int64 clipped = 0;
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (auto* p = block.getReadPointer (c), *end = p + block.getNumSamples(); p != end; ++p)
            clipped += std::abs (*p) > 1.0f ? 1 : 0;
    return clipped;
}

// The error that stops the work once a signal asked for it: the caller's temporary output goes
// with it.
std::optional<UsageError> interruption()
{
    if (const auto signal = Interruption::signalReceived())
        return UsageError { "interrupted by signal " + juce::String (signal) + "; the unfinished output was removed" };
    return std::nullopt;
}

// Where the output really goes: a symlink to a file is followed, so the link stays.
juce::File resolveOutput (const juce::File& target)
{
    if (! target.isSymbolicLink())
        return target;
    std::error_code error;
    const auto resolved = std::filesystem::canonical (std::filesystem::u8path (target.getFullPathName().toStdString()), error);
    return error ? target : juce::File (juce::String::fromUTF8 (resolved.u8string().c_str()));
}
} // namespace

void setParameterValue (TessaravineAudioProcessor& processor, const juce::String& id, float realValue)
{
    if (auto* parameter = processor.parameters.getParameter (id))
        setParameterValue (*parameter, realValue);
}

void setParameterValue (juce::RangedAudioParameter& parameter, float realValue)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (realValue));
}

std::variant<RenderSummary, UsageError> writeWavAtomically (const juce::File& target, double sampleRate,
                                                            int numChannels, int bitsPerSample,
                                                            const WavProducer& produce)
{
    const auto destination = resolveOutput (target);
    if (const auto problem = checkRegularFile (destination);
        problem != FileReadProblem::none && problem != FileReadProblem::missing)
        return UsageError { "output " + quoted (target) + " " + describeProblem (problem, 0)
                            + "; this tool only writes regular files" };
    if (! destination.getParentDirectory().isDirectory())
        return UsageError { "the folder of output file " + quoted (target) + " does not exist" };

    juce::TemporaryFile temporary (destination, juce::TemporaryFile::useHiddenFile);
    RenderSummary summary;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return UsageError { "cannot write to the folder of " + quoted (target) };
        auto* file = stream.get();

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), bitsPerSample, {}, 0));
        if (writer == nullptr)
            return UsageError { "cannot write a WAV file at " + juce::String (sampleRate) + " Hz" };
        stream.release(); // the writer owns it now

        auto produced = produce (*writer);
        if (auto* error = std::get_if<UsageError> (&produced))
            return *error;
        summary = std::get<RenderSummary> (produced);

        if (! writer->flush() || file->getStatus().failed())
            return UsageError { "writing " + quoted (target) + " failed (is the disk full?)" };
    }

    if (auto stopped = interruption())
        return *stopped;

    keepPermissionsOf (destination, temporary.getFile());
    if (! temporary.overwriteTargetFileWithTemporary())
        return UsageError { "could not move the finished render to " + quoted (target) };
    return summary;
}

std::variant<RenderSummary, UsageError> renderThroughProcessor (const RenderSource& source, const RenderOptions& options,
                                                                juce::AudioFormatWriter& writer,
                                                                const juce::ValueTree& presetState,
                                                                const ProgressCallback& progress)
{
    TessaravineAudioProcessor processor;
    const auto sampleRate = source.sampleRate;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (source.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);

    if (presetState.isValid())
        applyPresetState (processor.parameters, presetState);

    for (const auto& [id, value] : options.parameterValues)
        setParameterValue (processor, id, value);

    std::optional<Orbit> orbit;
    if (options.orbit)
    {
        const auto x = processor.parameters.getRawParameterValue (ParameterIDs::sourceX)->load();
        const auto y = processor.parameters.getRawParameterValue (ParameterIDs::sourceY)->load();
        const auto radius = std::min (options.orbit->radius.value_or (std::sqrt (x * x + y * y)), 1.0f);
        if (! (radius > 0.0f))
            return UsageError { "the source starts at the listener, so the orbit has no radius: give --orbit-radius" };
        orbit.emplace (processor, options.orbit->periodSeconds, radius, std::atan2 (x, y));
    }

    // The automation's lines and the orbit are followed to the sample (the orbit on every fourth):
    // the block is rendered in parts that end where a value changes, wherever the blocks fall.
    // What stands at sample 0 is in place before the smoothers snap to it.
    AutomationTimeline timeline (options.automation, sampleRate, processor.parameters);
    const auto changesAt = [&] (juce::int64 sample) {
        const bool automated = timeline.changesAt (sample);
        const bool orbiting = orbit && sample % 4 == 0 && orbit->changesAt (static_cast<double> (sample) / sampleRate);
        return std::pair { automated, orbiting };
    };
    const auto apply = [&] (std::pair<bool, bool> changes) {
        if (changes.first)
            timeline.apply();
        if (changes.second)
            orbit->apply();
    };
    apply (changesAt (0));

    const int blockSize = options.blockSize;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto tail = options.keepInputLength
                          ? juce::int64 { 0 }
                          : static_cast<juce::int64> (std::ceil (processor.getTailLengthSeconds() * sampleRate));
    const auto length = source.lengthInSamples + tail;
    const bool integerOutput = writer.getBitsPerSample() < 32;

    juce::AudioBuffer<float> input (source.numChannels, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    RenderSummary summary;
    double lastReported = 0.0;

    for (juce::int64 start = 0; start < length; start += blockSize)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (blockSize, length - start));

        block.setSize (2, n, false, false, true);
        block.clear();
        const auto fromInput = static_cast<int> (juce::jlimit<juce::int64> (0, n, source.lengthInSamples - start));
        if (fromInput > 0)
        {
            input.setSize (source.numChannels, fromInput, false, false, true);
            if (auto error = source.pull (input, start))
                return *error;
            for (int c = 0; c < source.numChannels; ++c)
                block.copyFrom (c, 0, input, c, 0, fromInput);
        }

        if (auto stopped = interruption())
            return *stopped;

        int partStart = 0;
        const auto renderPart = [&] (int end) {
            juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), 2, partStart, end - partStart);
            processor.processBlock (part, midi);
            partStart = end;
        };
        for (int i = start == 0 ? 1 : 0; i < n; ++i)
            if (const auto changes = changesAt (start + i); changes.first || changes.second)
            {
                if (i > partStart)
                    renderPart (i);
                apply (changes);
            }
        renderPart (n);

        if (integerOutput)
            summary.clippedSamples += countClipped (block);
        if (! writer.writeFromAudioSampleBuffer (block, 0, n))
            return UsageError { "writing the output failed (is the disk full?)" };
        summary.samplesWritten += n;

        const double done = static_cast<double> (start + n) / static_cast<double> (length);
        if (progress && done - lastReported >= 0.1)
        {
            progress (done);
            lastReported = done;
        }
    }
    return summary;
}

std::variant<RenderSummary, UsageError> runRender (const RenderOptions& options, const ProgressCallback& progress)
{
    if (sameFile (options.input, options.output))
        return UsageError { "the output file must not be the input file " + quoted (options.input) };

    // The preset file is read once, here; the render applies what was found.
    juce::ValueTree presetState;
    if (options.presetName)
    {
        PresetLibrary presets;
        const auto& file = presets.getFile();
        const auto& library = presets.refresh();
        if (library.problem.isNotEmpty())
            return UsageError { "cannot take preset '" + *options.presetName + "': the user preset file " + quoted (file)
                                + " " + library.problem };
        const auto index = findPresetIndex (library.presets, *options.presetName);
        if (index < 0)
            return UsageError { "there is no user preset named '" + *options.presetName + "' in " + quoted (file)
                                + (file.exists() ? juce::String() : juce::String (" (the file does not exist yet)"))
                                + ": save one from the plug-in window's Preset menu first" };
        presetState = library.presets[static_cast<size_t> (index)].state;
    }

    auto opened = openInput (options.input);
    if (auto* error = std::get_if<UsageError> (&opened))
        return *error;
    const auto input = std::get<OpenedInput> (opened);
    const auto& reader = *input.reader;

    RenderSource source;
    source.lengthInSamples = reader.lengthInSamples;
    source.numChannels = static_cast<int> (reader.numChannels);
    source.sampleRate = reader.sampleRate;
    const auto inputName = quoted (options.input);
    source.pull = [input, inputName] (juce::AudioBuffer<float>& block, juce::int64 start) -> std::optional<UsageError> {
        if (! input.reader->read (&block, 0, block.getNumSamples(), start, true, true) || input.watch->cameUpShort())
            return UsageError { "input file " + inputName + " is truncated: its audio data ends before frame "
                                + juce::String (start + block.getNumSamples()) + " of the "
                                + juce::String (input.reader->lengthInSamples) + " its header declares" };
        return std::nullopt;
    };

    // Long files report their progress; short ones finish before anybody would look.
    const bool worthReporting = source.lengthInSamples > source.sampleRate * 10.0;
    return writeWavAtomically (options.output, source.sampleRate, 2, options.bitsPerSample,
                               [&] (juce::AudioFormatWriter& writer) {
                                   return renderThroughProcessor (source, options, writer, presetState,
                                                                  worthReporting ? progress : ProgressCallback {});
                               });
}

std::optional<UsageError> writeDemo (const juce::File& folder, const ProgressCallback& progress)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        return UsageError { "cannot create the demo folder '" + folder.getFullPathName() + "'" };

    constexpr double rate = 48000.0;
    const auto source = demoSource (rate, 12.0);
    const auto written = writeWavAtomically (folder.getChildFile ("demo-source.wav"), rate, 1, 24,
                                             [&] (juce::AudioFormatWriter& writer) -> std::variant<RenderSummary, UsageError> {
                                                 if (! writer.writeFromAudioSampleBuffer (source, 0, source.getNumSamples()))
                                                     return UsageError { "writing the demo source failed (is the disk full?)" };
                                                 return RenderSummary { source.getNumSamples(), 0 };
                                             });
    if (auto* error = std::get_if<UsageError> (&written))
        return *error;

    RenderSource fromMemory;
    fromMemory.lengthInSamples = source.getNumSamples();
    fromMemory.numChannels = 1;
    fromMemory.sampleRate = rate;
    fromMemory.pull = [&source] (juce::AudioBuffer<float>& block, juce::int64 start) -> std::optional<UsageError> {
        block.copyFrom (0, 0, source, 0, static_cast<int> (start), block.getNumSamples());
        return std::nullopt;
    };

    struct Placement
    {
        const char* file;
        std::map<juce::String, float> values;
        std::optional<OrbitMotion> orbit;
    };
    const Placement placements[] = {
        { "demo-front.wav", { { "sourceX", 0.0f }, { "sourceY", 0.3f }, { "sourceDirection", 180.0f } }, {} },
        { "demo-right.wav", { { "sourceX", 0.3f }, { "sourceY", 0.0f }, { "sourceDirection", -90.0f } }, {} },
        // A source this close is many times louder: its output is turned down so the file does not clip.
        { "demo-left-close.wav",
          { { "sourceX", -0.08f }, { "sourceY", 0.0f }, { "sourceDirection", 90.0f }, { "output", -12.0f } },
          {} },
        { "demo-behind.wav", { { "sourceX", 0.0f }, { "sourceY", -0.3f }, { "sourceDirection", 0.0f } }, {} },
        { "demo-orbit.wav", { { "sourceX", 0.0f }, { "sourceY", 0.25f } }, OrbitMotion { 6.0, {} } },
    };

    int index = 0;
    for (const auto& placement : placements)
    {
        RenderOptions options;
        options.parameterValues = placement.values;
        options.orbit = placement.orbit;
        const auto rendered = writeWavAtomically (folder.getChildFile (placement.file), rate, 2, 24,
                                                  [&] (juce::AudioFormatWriter& writer) {
                                                      return renderThroughProcessor (fromMemory, options, writer);
                                                  });
        if (auto* error = std::get_if<UsageError> (&rendered))
            return *error;
        if (progress)
            progress (static_cast<double> (++index) / std::size (placements));
    }
    return std::nullopt;
}
