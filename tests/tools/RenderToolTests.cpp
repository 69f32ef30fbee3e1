// Runs the built tessaravine-render on real files in a fresh temporary folder.
#include <juce_audio_formats/juce_audio_formats.h>

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
struct Result
{
    int exitCode = -1;
    juce::String output;
};

Result runTool (const juce::StringArray& args)
{
    juce::StringArray command { TESSARAVINE_RENDER_TOOL };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    Result r;
    r.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    r.exitCode = static_cast<int> (process.getExitCode());
    return r;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 24)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate,
                                                                          (unsigned) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> readWav (const juce::File& file, double* rate = nullptr, int* bits = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;
    return audio;
}

int onset (const juce::AudioBuffer<float>& audio, int channel)
{
    const float peak = audio.getMagnitude (channel, 0, audio.getNumSamples());
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (channel, i)) > peak * 0.05f)
            return i;
    return -1;
}

class RenderTool : public testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File impulseFile (int channels, double rate)
    {
        juce::AudioBuffer<float> impulse (channels, static_cast<int> (rate / 4));
        impulse.clear();
        for (int c = 0; c < channels; ++c)
            impulse.setSample (c, 100, 0.5f);
        auto file = folder.getChildFile ("impulse.wav");
        writeWav (file, impulse, rate);
        return file;
    }
};
} // namespace

TEST_F (RenderTool, HelpDocumentsEveryOptionAndParameter)
{
    const auto r = runTool ({ "--help" });
    EXPECT_EQ (r.exitCode, 0);
    for (auto* word : { "--sourceX", "--sourceY", "--sourceDirection", "--listenerDirection", "--blur", "--output", "--mix",
                        "--bypass", "--preset", "--automation", "--orbit", "--orbit-radius", "--block-size", "--bits", "--quiet", "--demo" })
        EXPECT_TRUE (r.output.contains (word)) << word;
}

TEST_F (RenderTool, ASourceOnEachSideReachesThatEarFirst)
{
    struct Side
    {
        const char* x;
        const char* direction;
        int nearEar, farEar;
    };
    for (const auto& side : { Side { "0.5", "-90", 1, 0 }, Side { "-0.5", "90", 0, 1 } })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "x " << side.x << ", " << channels << " channel(s)");
            const auto input = impulseFile (channels, 44100.0);
            const auto output = folder.getChildFile ("out.wav");
            const auto r = runTool ({ input.getFullPathName(), output.getFullPathName(), "--sourceX", side.x, "--sourceY",
                                      "0", "--sourceDirection", side.direction, "--block-size", "64" });
            ASSERT_EQ (r.exitCode, 0) << r.output;

            double rate = 0;
            const auto audio = readWav (output, &rate);
            ASSERT_EQ (audio.getNumChannels(), 2);
            EXPECT_EQ (rate, 44100.0);
            EXPECT_EQ (audio.getNumSamples(), 11025);

            // 5.46 m away: about 702 samples of travel; the far ear waits about 27.6 more.
            const int nearOnset = onset (audio, side.nearEar), farOnset = onset (audio, side.farEar);
            EXPECT_NEAR (nearOnset - 100, 702, 3);
            EXPECT_NEAR (farOnset - nearOnset, 28, 3);
            EXPECT_GT (audio.getMagnitude (side.nearEar, 0, 11025), audio.getMagnitude (side.farEar, 0, 11025));
        }
}

TEST_F (RenderTool, AutomationFloatOutputAndOrbit)
{
    const auto input = folder.getChildFile ("noise.wav");
    juce::AudioBuffer<float> noise (2, 48000);
    juce::Random random (4);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 48000; ++i)
            noise.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    writeWav (input, noise, 48000.0, 32);
    const auto original = readWav (input);

    // Dry from 0 s: the render is the input, bit for bit in a float file.
    const auto automation = folder.getChildFile ("moves.txt");
    automation.replaceWithText ("# time id value\n0 mix 0\n0.5 sourceX 0.9   # moves while dry\n");
    const auto output = folder.getChildFile ("dry.wav");
    auto r = runTool ({ input.getFullPathName(), output.getFullPathName(), "--automation", automation.getFullPathName(),
                        "--bits", "32" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    int bits = 0;
    const auto dry = readWav (output, nullptr, &bits);
    EXPECT_EQ (bits, 32);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 48000; i += 97)
            ASSERT_EQ (dry.getSample (c, i), original.getSample (c, i));

    // A point takes effect at the start of the block that contains its time: this one, 1 ms in,
    // at the very first sample.
    automation.replaceWithText ("0.001 mix 0\n");
    const auto dryFromTheFirstBlock = folder.getChildFile ("dry-first-block.wav");
    r = runTool ({ input.getFullPathName(), dryFromTheFirstBlock.getFullPathName(), "--automation",
                   automation.getFullPathName(), "--bits", "32", "--block-size", "512" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto dryFirst = readWav (dryFromTheFirstBlock);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (dryFirst.getSample (c, i), original.getSample (c, i)) << "sample " << i;

    const auto orbiting = folder.getChildFile ("orbit.wav");
    r = runTool ({ input.getFullPathName(), orbiting.getFullPathName(), "--orbit", "0.5", "--orbit-radius", "0.2" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto moved = readWav (orbiting);
    EXPECT_GT (moved.getRMSLevel (0, 0, 48000), 0.001f);
}

TEST_F (RenderTool, BadInputGetsAClearMessageAndLeavesNoOutput)
{
    const auto good = impulseFile (2, 48000.0);
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio");
    const auto surround = folder.getChildFile ("surround.wav");
    juce::AudioBuffer<float> six (6, 1000);
    six.clear();
    writeWav (surround, six, 48000.0);
    const auto badAutomation = folder.getChildFile ("bad.txt");
    badAutomation.replaceWithText ("0 sourceX left\n");
    const auto output = folder.getChildFile ("out.wav");

    struct Case
    {
        const char* what;
        juce::StringArray args;
        const char* mentions;
        bool outputExistsBefore = false;
    };
    const juce::String in = good.getFullPathName(), out = output.getFullPathName();
    const Case cases[] = {
        { "missing file", { folder.getChildFile ("nope.wav").getFullPathName(), out }, "does not exist" },
        { "not audio", { text.getFullPathName(), out }, "not a WAV or AIFF" },
        { "six channels", { surround.getFullPathName(), out }, "6 channels" },
        { "unknown parameter", { in, out, "--distance", "3" }, "--distance" },
        { "not a number", { in, out, "--sourceX", "left" }, "'left'" },
        { "NaN is not a number", { in, out, "--blur", "nan" }, "'nan'" },
        { "output equals input", { in, in }, "must not be the input" },
        { "bad automation", { in, out, "--automation", badAutomation.getFullPathName() }, "line 1" },
        { "missing output", { in }, "expected an input file and an output file" },
        { "bad block size", { in, out, "--block-size", "0" }, "--block-size" },
        { "existing output kept on failure", { text.getFullPathName(), out }, "not a WAV or AIFF", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        output.deleteFile();
        if (c.outputExistsBefore)
            output.replaceWithText ("the user's earlier render");

        const auto r = runTool (c.args);
        EXPECT_NE (r.exitCode, 0);
        EXPECT_TRUE (r.output.contains ("error:")) << r.output;
        EXPECT_TRUE (r.output.contains (c.mentions)) << r.output;

        if (c.outputExistsBefore)
            EXPECT_EQ (output.loadFileAsString(), "the user's earlier render");
        else
            EXPECT_FALSE (output.exists());
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";
    }
    EXPECT_TRUE (good.existsAsFile());
}

TEST_F (RenderTool, DemoWritesEveryPlacement)
{
    const auto demo = folder.getChildFile ("demo");
    const auto r = runTool ({ "--demo", demo.getFullPathName(), "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    for (auto* name : { "demo-source.wav", "demo-front.wav", "demo-right.wav", "demo-left-close.wav", "demo-behind.wav",
                        "demo-orbit.wav" })
    {
        const auto audio = readWav (demo.getChildFile (name));
        EXPECT_GT (audio.getNumSamples(), 48000) << name;
    }
    const auto right = readWav (demo.getChildFile ("demo-right.wav"));
    EXPECT_GT (right.getRMSLevel (1, 0, right.getNumSamples()), right.getRMSLevel (0, 0, right.getNumSamples()));
}

TEST_F (RenderTool, StartsFromAUserPreset)
{
    testing_support::TemporaryHome home;
    home.presetFile().getParentDirectory().createDirectory();
    home.presetFile().replaceWithText ("<TessaravinePresets current=\"\"><Preset name=\"Dry Right\" mix=\"0\" sourceX=\"0.9\"/>"
                                       "</TessaravinePresets>");

    const auto input = impulseFile (2, 48000.0);
    const auto output = folder.getChildFile ("preset.wav");
    auto r = runTool ({ input.getFullPathName(), output.getFullPathName(), "--preset", "Dry Right", "--bits", "32" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto rendered = readWav (output);
    EXPECT_EQ (rendered.getSample (0, 100), 0.5f); // mix 0 from the preset: the input itself
    EXPECT_EQ (rendered.getSample (1, 100), 0.5f);

    // A parameter on the command line overrides the preset.
    r = runTool ({ input.getFullPathName(), output.getFullPathName(), "--preset", "Dry Right", "--mix", "1" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_LT (std::abs (readWav (output).getSample (0, 100)), 0.01f);

    output.deleteFile();
    r = runTool ({ input.getFullPathName(), output.getFullPathName(), "--preset", "Nope" });
    EXPECT_NE (r.exitCode, 0);
    EXPECT_TRUE (r.output.contains ("no user preset named 'Nope'")) << r.output;
    EXPECT_FALSE (output.exists());
}
