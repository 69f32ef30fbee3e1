/*
 * Opens an audio file for the render and refuses, with a message, one that cannot be read in full.
 * openInput looks at the container and its ADM chunks on the bare stream, then wraps the stream in
 * a ShortReadWatch and builds the JUCE reader on top. Bytes to be altered are given to the watch
 * before the reader exists, because the reader parses the header while it is created. What the
 * reader then reports is checked against the supported limits, the file's size and the container's
 * own count. Watching starts last, and from then on OpenedInput::read turns a short read into an
 * error.
 */
#include "InputFile.h"

#include "WavContainer.h"

#include <cstring>

#include "renderer/BinauralRenderer.h"
#include "services/files/RegularFileReader.h"

namespace tessaravine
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

    // Four bytes of the file shown to the reader as others: the header's size where the header's
    // own stops short, "RF64" for "BW64" (the same format by another name), "JUNK" for the ID of
    // a chunk the reader must skip.
    void show (juce::int64 offset, const char* bytes)
    {
        Patch patch { offset, {} };
        std::memcpy (patch.bytes, bytes, 4);
        patches.push_back (patch);
    }

    void startWatching() noexcept { watching = true; }
    bool cameUpShort() const noexcept { return shortRead; }

    // Length and position are the file's own: a patch replaces bytes and never adds or removes
    // any, so offsets mean the same on both sides.
    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        // Taken before the read moves the position, since the patches are placed by their offset
        // in the file.
        const auto from = source->getPosition();
        const auto got = source->read (destination, bytes);
        // The flag is never cleared, so after one short read each later OpenedInput::read fails
        // too.
        if (watching && got < bytes)
            shortRead = true;
        // Only the overlap of a patch with the bytes just read is replaced. With a patch at offset
        // 4, a read of 12 bytes from 0 has its bytes 4 to 7 replaced, and a read that starts at 6
        // gets the patch's last two bytes first.
        for (const auto& patch : patches)
            for (juce::int64 i = std::max (from, patch.offset); i < std::min (from + got, patch.offset + 4); ++i)
                static_cast<char*> (destination)[i - from] = patch.bytes[i - patch.offset];
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    bool watching = false, shortRead = false;
    struct Patch
    {
        juce::int64 offset;
        char bytes[4];
    };
    std::vector<Patch> patches;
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

    OpenedInput input;
    if (auto adm = readAdmChunks (*stream))
    {
        if (const auto* fault = std::get_if<AdmChunkFault> (&*adm))
            return UsageError { name + " " + fault->problem };
        input.adm = std::get<AdmChunks> (*adm);
    }
    // The inspections above have moved the stream, and the reader parses the header from where the
    // stream stands.
    stream->setPosition (0);

    auto watch = std::make_unique<ShortReadWatch> (std::move (stream));
    // A plain pointer kept before ownership moves to the reader. It is valid as long as the reader
    // lives, which is why OpenedInput holds both.
    input.watch = watch.get();
    if (input.adm)
    {
        if (input.adm->isBw64)
            watch->show (0, "RF64");
        // Only the chunk's four-byte ID is replaced. The size after it stays as it is, so the
        // reader steps over exactly that chunk and finds the next one.
        for (const auto offset : input.adm->xmlChunkHeaders)
            watch->show (offset, "JUNK");
    }
    const auto* layout = container ? std::get_if<WavLayout> (&*container) : nullptr;
    if (layout != nullptr && layout->correctedRiffSize)
    {
        // RIFF sizes are little-endian and follow the four-byte ID, hence offset 4. A size of
        // 0x00012345 is shown as the bytes 45 23 01 00.
        char size[4];
        for (int i = 0; i < 4; ++i)
            size[i] = static_cast<char> ((*layout->correctedRiffSize >> (8 * i)) & 0xff);
        watch->show (4, size);
    }
    input.reader.reset (formats.createReaderFor (std::move (watch)));
    if (input.reader == nullptr)
        return UsageError { name + " is not a WAV or AIFF file this tool can read" };

    const auto& reader = *input.reader;
    if (reader.numChannels < 1 || reader.numChannels > mostChannels)
        return UsageError { name + " has " + juce::String (reader.numChannels) + " channels; up to "
                            + juce::String (mostChannels) + " are supported" };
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

    // Six channels of 24 bits make 18 bytes a frame, so 48000 frames need 864000 bytes. The checks
    // on channels and depth come first, so this is never zero when it divides below.
    const auto frameBytes = static_cast<juce::int64> (reader.numChannels) * (bits / 8);
    const auto declaredBytes = reader.lengthInSamples * frameBytes;
    // The whole file's size is compared, header included, so audio that is missing fewer bytes
    // than the header takes up can pass here; the watch finds it when the frames are read.
    if (reader.lengthInSamples < 0 || file.getSize() < declaredBytes)
        return UsageError { name + " is truncated: its header declares " + juce::String (reader.lengthInSamples)
                            + " frames, but the file is too short to hold them" };
    // The division drops an incomplete last frame: 1001 bytes of data at 4 bytes a frame count as
    // 250 frames.
    if (layout != nullptr && reader.lengthInSamples != layout->dataBytes / frameBytes)
        return UsageError { name + " cannot be read as it stands: its 'data' chunk holds "
                            + juce::String (layout->dataBytes / frameBytes) + " frames, of which the reader finds "
                            + juce::String (reader.lengthInSamples) };
    if (reader.lengthInSamples == 0)
        return UsageError { name + " holds no audio" };

    // A reader that gives no mask leaves it 0. The text is parsed as a 64-bit number because a
    // mask with its top bit set does not fit a signed 32-bit one.
    input.channelMask = static_cast<juce::uint32> (reader.metadataValues.getValue ("ChannelMask", "0").getLargeIntValue());
    // Reads made while the header was parsed may run into the end of the file without any audio
    // missing, so they must not count.
    input.watch->startWatching();
    return input;
}

std::optional<UsageError> OpenedInput::read (juce::AudioBuffer<float>& block, juce::int64 startFrame, const juce::String& name) const
{
    // The watch is asked as well because the reader can report success after filling missing
    // frames with silence. The error names the end of the block asked for, not the exact frame
    // where the data stops.
    if (! reader->read (&block, 0, block.getNumSamples(), startFrame, true, true) || watch->cameUpShort())
        return UsageError { "input file " + name + " is truncated: its audio data ends before frame "
                            + juce::String (startFrame + block.getNumSamples()) + " of the "
                            + juce::String (reader->lengthInSamples) + " its header declares" };
    return std::nullopt;
}
} // namespace tessaravine
