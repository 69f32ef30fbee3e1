/*
 * Writes stereo renders to WAV files so that an output appears under its own name only once the
 * work behind it has succeeded. A render is planned first, then each output gets a writer on a
 * hidden temporary beside its place, renderMix fills those writers, and finish() moves the
 * temporaries over. Errors travel back as UsageError values, and an early return lets destructors
 * clear the temporaries and a stems folder made for the run. The demo takes the same path with a
 * synthesised source and five small plans built in code.
 */
#include "OfflineRender.h"

#include "InputFile.h"
#include "ScenePlan.h"

#include "services/files/RegularFileReader.h"

#include <cmath>
#include <filesystem>

namespace tessaravine
{

namespace
{
// Equal paths match even when neither file exists yet, which is the usual case for outputs.
// Otherwise the file system compares identity, so two names for one file through a link also
// match; an error there counts as different files.
bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    std::error_code error;
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

// A source that localises well on headphones: short noise bursts and plucked tones.
juce::AudioBuffer<float> demoSource (double sampleRate, double seconds)
{
    const int length = static_cast<int> (sampleRate * seconds);
    juce::AudioBuffer<float> source (1, length);
    source.clear();
    // The fixed seed makes the noise, and so the demo source, the same on every run.
    juce::Random random (2026);

    const double notes[] = { 220.0, 277.18, 329.63, 440.0, 329.63, 277.18 };
    // At 48 kHz a note starts every 19200 samples, so 12 seconds hold 30 notes, five rounds of the
    // six.
    const int spacing = static_cast<int> (sampleRate * 0.4);
    for (int start = 0, n = 0; start < length; start += spacing, ++n)
    {
        const double frequency = notes[n % 6];
        // Each note stops where the next begins, so notes never add up, and the last one is cut at
        // the buffer's end.
        for (int i = 0; start + i < length && i < spacing; ++i)
        {
            const double t = i / sampleRate;
            // The burst fades with a time constant of 12 ms and the tone with 180 ms, so the noise
            // marks the attack and the tone carries on.
            const double burst = (random.nextFloat() * 2.0 - 1.0) * std::exp (-t / 0.012) * 0.5;
            // Four harmonics weighted 1, 1/4, 1/9 and 1/16 add up to at most 1.424; times 0.35
            // that is 0.498, so with a burst of at most 0.5 the sample stays below full scale.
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
// Where the output really goes: a symlink to a file is followed, so the link stays.
juce::File resolveOutput (const juce::File& target)
{
    if (! target.isSymbolicLink())
        return target;
    // A link that cannot be resolved, such as one to a file that is gone, falls back to the link's
    // own path.
    std::error_code error;
    const auto resolved = std::filesystem::canonical (std::filesystem::u8path (target.getFullPathName().toStdString()), error);
    return error ? target : juce::File (juce::String::fromUTF8 (resolved.u8string().c_str()));
}
} // namespace

// All checks on the target come before the temporary is made, so a refused target leaves nothing
// to clean up.
std::variant<juce::AudioFormatWriter*, UsageError> PendingWavFiles::add (const juce::File& target, double sampleRate,
                                                                         int numChannels, int bitsPerSample)
{
    const auto destination = resolveOutput (target);
    if (const auto problem = checkRegularFile (destination);
        problem != FileReadProblem::none && problem != FileReadProblem::missing)
        return UsageError { "output " + quoted (target) + " " + describeProblem (problem, 0)
                            + "; this tool only writes regular files" };
    if (! destination.getParentDirectory().isDirectory())
        return UsageError { "the folder of output file " + quoted (target) + " does not exist" };
    // Resolved destinations are compared, so a link and the file it points to count as one output.
    for (const auto& file : files)
        if (sameFile (file.destination, destination))
            return UsageError { "two outputs would be written to " + quoted (target) };

    // Members are destroyed in reverse order: the writer closes the file before the temporary
    // deletes it.
    Pending pending;
    pending.target = target;
    pending.destination = destination;
    // The temporary sits in the destination's folder, so the final step is a move within one file
    // system and not a copy.
    pending.temporary = std::make_unique<juce::TemporaryFile> (destination, juce::TemporaryFile::useHiddenFile);
    auto stream = pending.temporary->getFile().createOutputStream();
    if (stream == nullptr)
        return UsageError { "cannot write to the folder of " + quoted (target) };
    // Kept because the stream's error status is needed in finish(), when the writer owns the
    // stream.
    pending.stream = stream.get();

    juce::WavAudioFormat wav;
    pending.writer.reset (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels),
                                               bitsPerSample, {}, 0));
    // When no writer could be made, the stream is still owned here and closes on return.
    if (pending.writer == nullptr)
        return UsageError { "cannot write a WAV file at " + juce::String (sampleRate) + " Hz" };
    stream.release(); // the writer owns it now
    // Later calls may move the vector's elements, but the writers live on the heap, so pointers
    // already handed out stay valid.
    files.push_back (std::move (pending));
    return files.back().writer.get();
}

// The first pass closes every file before the second moves any, so a full disk found at the last
// file leaves all destinations untouched. The writers handed out by add() are gone afterwards.
std::optional<UsageError> PendingWavFiles::finish()
{
    for (auto& file : files)
    {
        // The status must be read before the reset below, which destroys the stream along with the
        // writer.
        const bool flushed = file.writer->flush() && ! file.stream->getStatus().failed();
        file.writer.reset(); // closes the file, so it can be moved on every system
        if (! flushed)
            return UsageError { "writing " + quoted (file.target) + " failed (is the disk full?)" };
    }
    // The last point at which a signal stops the work; from here on files get replaced.
    if (auto stopped = interruptionError())
        return stopped;
    for (auto& file : files)
    {
        // Done before the move, while the file about to be replaced still exists.
        keepPermissionsOf (file.destination, file.temporary->getFile());
        if (! file.temporary->overwriteTargetFileWithTemporary())
            return UsageError { "could not move the finished render to " + quoted (file.target) };
    }
    return std::nullopt;
}

std::variant<RenderSummary, UsageError> writeWavAtomically (const juce::File& target, double sampleRate,
                                                            int numChannels, int bitsPerSample,
                                                            const WavProducer& produce)
{
    PendingWavFiles output;
    auto writer = output.add (target, sampleRate, numChannels, bitsPerSample);
    if (auto* error = std::get_if<UsageError> (&writer))
        return *error;
    // If producing fails, the return destroys `output` and its temporary with it, and the target
    // is never touched.
    auto produced = produce (*std::get<juce::AudioFormatWriter*> (writer));
    if (std::holds_alternative<UsageError> (produced))
        return produced;
    if (auto error = output.finish())
        return *error;
    return produced;
}

namespace
{
// A folder this render made: removed again, once its temporary files are gone, unless the render
// finished.
class CreatedFolder
{
public:
    explicit CreatedFolder (juce::File made) : folder (std::move (made)) {}
    // A copy would try to remove the folder a second time, or while the first still needs it.
    CreatedFolder (const CreatedFolder&) = delete;
    CreatedFolder& operator= (const CreatedFolder&) = delete;
    ~CreatedFolder()
    {
        // Only an empty folder goes, so files put there by others survive. Hidden files count too,
        // which is why the temporaries must be gone first.
        if (! kept && folder.isDirectory() && folder.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty())
            folder.deleteFile();
    }
    void keep() noexcept { kept = true; }

private:
    juce::File folder;
    bool kept = false;
};

// A stem's file name: the source's name as a legal file name, numbered where two are alike.
juce::File stemFile (const juce::File& folder, const juce::String& name, juce::StringArray& taken)
{
    // Leading dots and spaces are cut so that a stem is not a hidden file; a name with nothing
    // left becomes "source".
    auto base = juce::File::createLegalFileName (name).trimCharactersAtStart (". ").trim();
    if (base.isEmpty())
        base = "source";
    auto candidate = base;
    // Case is ignored, since some file systems do the same: "Voice", "voice" and "VOICE" become
    // "Voice", "voice 2" and "VOICE 3".
    for (int n = 2; taken.contains (candidate, true); ++n)
        candidate = base + " " + juce::String (n);
    taken.add (candidate);
    return folder.getChildFile (candidate + ".wav");
}
} // namespace

std::variant<RenderResult, UsageError> runRender (const RenderOptions& options, const ProgressCallback& progress)
{
    auto planned = planRender (options);
    if (auto* error = std::get_if<UsageError> (&planned))
        return *error;
    const auto& plan = std::get<PlannedRender> (planned);
    for (const auto& input : plan.inputFiles)
        if (sameFile (input, options.output))
            return UsageError { "the output file must not be the input file " + quoted (input) };

    std::optional<CreatedFolder> createdStemsFolder; // outlives the outputs, whose temporaries are in it
    PendingWavFiles outputs;
    auto mix = outputs.add (options.output, plan.plan.sampleRate, 2, options.bitsPerSample);
    if (auto* error = std::get_if<UsageError> (&mix))
        return *error;

    // Filled in the order of the plan's sources, so a writer and its source share an index.
    std::vector<juce::AudioFormatWriter*> stems;
    if (options.stemsFolder)
    {
        if (! options.stemsFolder->isDirectory())
        {
            if (! options.stemsFolder->createDirectory())
                return UsageError { "cannot create the stems folder " + quoted (*options.stemsFolder) };
            // Set only for a folder made here; one that was already there is never removed.
            createdStemsFolder.emplace (*options.stemsFolder);
        }
        juce::StringArray taken;
        for (const auto& source : plan.plan.sources)
        {
            const auto file = stemFile (*options.stemsFolder, source.name, taken);
            // Stem names come from the sources, so this clash can only be seen now. A clash with
            // the mix is caught by add().
            for (const auto& input : plan.inputFiles)
                if (sameFile (input, file))
                    return UsageError { "the stem of '" + source.name + "' would replace the input file " + quoted (input) };
            auto stem = outputs.add (file, plan.plan.sampleRate, 2, options.bitsPerSample);
            if (auto* error = std::get_if<UsageError> (&stem))
                return *error;
            stems.push_back (std::get<juce::AudioFormatWriter*> (stem));
        }
    }

    // Long renders report their progress; short ones finish before anybody would look.
    juce::int64 longest = 0;
    for (const auto& input : plan.plan.inputs)
        longest = std::max (longest, input.startSample + input.lengthInFrames);
    // At 48 kHz the limit is 480000 frames: an input of 480000 frames that starts at sample 96000
    // ends at 576000 and gets progress.
    const bool worthReporting = static_cast<double> (longest) > plan.plan.sampleRate * 10.0;

    auto rendered = renderMix (plan.plan, *std::get<juce::AudioFormatWriter*> (mix), stems,
                               worthReporting ? progress : ProgressCallback {});
    if (auto* error = std::get_if<UsageError> (&rendered))
        return *error;
    if (auto error = outputs.finish())
        return *error;
    // Only after finish() has succeeded; any earlier return lets the destructor remove the folder
    // if it is empty.
    if (createdStemsFolder)
        createdStemsFolder->keep();
    return RenderResult { std::get<RenderSummary> (rendered), plan.leftOut };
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

    struct Placement
    {
        const char* file;
        std::map<juce::String, float> values;
        std::optional<OrbitMotion> orbit;
    };
    // The first four directions turn the source towards the listener, for example -90 (left) for
    // the one on the right. By the formula in the usage text, 0.3 is about 2.1 m away and 0.08
    // about 0.21 m. The orbit names no radius, so its start position's 0.25 applies.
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
        MixPlan plan;
        plan.sampleRate = rate;
        // The lambda borrows `source`, which outlives each plan. The length came from an int, so
        // narrowing the start frame loses nothing.
        plan.inputs.push_back ({ [&source] (juce::AudioBuffer<float>& block, juce::int64 start) -> std::optional<UsageError> {
                                    block.copyFrom (0, 0, source, 0, static_cast<int> (start), block.getNumSamples());
                                    return std::nullopt;
                                },
                                 source.getNumSamples(), 1, 0 });
        MixSource placed;
        placed.name = placement.file;
        placed.setup.sampleRate = rate;
        placed.setup.parameterValues = placement.values;
        placed.setup.orbit = placement.orbit;
        plan.sources.push_back (placed);
        // Each placement is its own finished write, so files done earlier stay when a later one
        // fails.
        const auto rendered = writeWavAtomically (folder.getChildFile (placement.file), rate, 2, 24,
                                                  [&] (juce::AudioFormatWriter& writer) { return renderMix (plan, writer); });
        if (auto* error = std::get_if<UsageError> (&rendered))
            return *error;
        // Counted up before dividing, so the first of the five files reports 0.2 and the last 1.0.
        if (progress)
            progress (static_cast<double> (++index) / std::size (placements));
    }
    return std::nullopt;
}
} // namespace tessaravine
