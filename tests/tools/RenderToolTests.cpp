// Runs the built tessaravine-render on real files in a fresh temporary folder.
#include <juce_audio_formats/juce_audio_formats.h>

#include "RenderToolSupport.h"
#include "harness/TemporaryHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

using namespace render_tool_tests;

namespace
{
// A WAV header for PCM data, with whatever it claims written as given.
juce::MemoryBlock wavHeader (int channels, int rate, int bits, juce::uint32 dataBytes, int containerBytes)
{
    // The header is 44 bytes long and holds no samples; a caller that wants audio after it appends
    // the bytes itself. writeInt and writeShort write little-endian, the byte order a RIFF file
    // needs.
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The size counts what follows this field: 4 bytes of "WAVE", 24 of format chunk and 8 of data
    // chunk header make 36, plus the claimed data. The sum is unsigned and wraps, so a claim of
    // 0xfffffffe bytes writes 34 here.
    out.writeInt (static_cast<int> (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (static_cast<short> (channels));
    out.writeInt (rate);
    // The container size is separate from the bit depth so that an odd depth can sit in whole
    // bytes, 12 bits in 2 or 20 bits in 3. Byte rate and frame size follow the container: 2
    // channels at 192000 Hz in 2 bytes give 768000 bytes a second.
    out.writeInt (rate * channels * containerBytes);
    out.writeShort (static_cast<short> (channels * containerBytes));
    out.writeShort (static_cast<short> (bits));
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataBytes));
    return out.getMemoryBlock();
}

// lstat looks at the path itself and does not follow a link, so a symlink counts as S_IFLNK
// whatever it points to. A path that does not exist makes lstat fail, which gives false.
bool isKind (const juce::File& f, mode_t kind)
{
    struct stat info {};
    return lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}
} // namespace

TEST_F (RenderTool, HelpDocumentsEveryOptionAndParameter)
{
    const auto r = runTool ({ "--help" });
    EXPECT_EQ (r.exitCode, 0);
    // This list is kept by hand: a new option is not looked for in the help until its name is
    // added here.
    for (auto* word : { "--sourceX", "--sourceY", "--sourceDirection", "--listenerDirection", "--blur", "--output", "--mix",
                        "--bypass", "--preset", "--automation", "--orbit", "--orbit-radius", "--block-size", "--bits", "--quiet", "--demo",
                        "--version" })
        EXPECT_TRUE (r.output.contains (word)) << word;

    // The version names the commit the tool was built from.
    const auto version = runTool ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // Without the expected prefix the result is an empty string, so the length check below fails
    // and prints the output. With it, "(commit abc1234+modified)" is cut to "abc1234+modified"
    // here and to "abc1234" on the next line.
    const auto commit = version.output.fromFirstOccurrenceOf ("tessaravine-render 1.0.0 (commit ", false, false).upToFirstOccurrenceOf (")", false, false);
    // When "+modified" is absent the text comes through whole, so builds with and without the mark
    // go through the same check.
    const auto hash = commit.upToFirstOccurrenceOf ("+modified", false, false);
    EXPECT_TRUE (hash.length() >= 7 && hash.containsOnly ("0123456789abcdef")) << version.output;
}

TEST_F (RenderTool, TheManualPageIsTheHelpSetAsAManualPage)
{
    // The packages' manual page is made from --help: every option and section of the help is in
    // it, and groff sets it without a warning.
    const auto manual = folder.getChildFile ("tessaravine-render.1");
    juce::ChildProcess make;
    // The shell is needed for the redirection into the manual file. The paths stand in single
    // quotes so that a space in a folder name does not split them into two arguments.
    ASSERT_TRUE (make.start (juce::StringArray { "sh", "-c", juce::String ("'") + TESSARAVINE_SOURCE_DIR + "/scripts/help-to-man.sh' '"
                                                                 + TESSARAVINE_RENDER_TOOL + "' 1.0.0 > '" + manual.getFullPathName() + "'" }));
    // Reading the output to its end waits for the script to finish, so the exit code below is that
    // of a completed run.
    make.readAllProcessOutput();
    ASSERT_EQ (make.getExitCode(), 0u);
    juce::ChildProcess set;
    // With 2>&1 groff's warnings arrive in the same text as the page, where the next check finds
    // them. The -P-cbou switches go to the terminal driver and turn off colours and overstriking,
    // which would otherwise put control characters between the letters of a word and defeat the
    // searches below.
    ASSERT_TRUE (set.start (juce::StringArray { "sh", "-c", "groff -man -Tutf8 -ww -P-cbou '" + manual.getFullPathName() + "' 2>&1" }));
    const auto page = set.readAllProcessOutput();
    EXPECT_FALSE (page.contains ("warning")) << page;
    const auto help = runTool ({ "--help" }).output;
    juce::StringArray options;
    options.addTokens (help, " \n", {});
    // The options are taken from the help itself, so a new one is covered without a change here.
    // Words with other characters in them, such as a trailing comma or an equals sign, are passed
    // over, and so is a bare "--".
    for (const auto& word : options)
        if (word.startsWith ("--") && word.length() > 2 && word.containsOnly ("-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
            EXPECT_TRUE (page.contains (word)) << word;
    for (auto* section : { "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES" })
        EXPECT_TRUE (page.contains (section)) << section;
    // This looks in the manual's source and not in the formatted page, where filling the lines
    // could break the phrase in two.
    EXPECT_TRUE (manual.loadFileAsString().contains ("128 plus the signal's number when interrupted"));
}

// The two cases mirror each other, with X and direction both changing sign, so swapped output
// channels would fail in both. The mono and stereo inputs must give the same timing.
TEST_F (RenderTool, ASourceOnEachSideReachesThatEarFirst)
{
    struct Side
    {
        const char* x;
        const char* direction;
        // Channel indices in the rendered file: 0 is left and 1 is right.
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
            // The input and the plug-in's tail after it.
            EXPECT_GT (audio.getNumSamples(), 11025 + 44100 / 10);
            // The input is 11025 samples, a quarter of a second, so the tail must last between 0.1
            // and 0.3 s: the whole file has more than 15435 and fewer than 24255 samples.
            EXPECT_LT (audio.getNumSamples(), 11025 + 44100 * 3 / 10);

            // 5.46 m away: about 702 samples of travel; the far ear waits about 27.6 more.
            const int nearOnset = onset (audio, side.nearEar), farOnset = onset (audio, side.farEar);
            // The impulse sits at sample 100 of the input, so that offset comes off before the
            // comparison. At about 343 m/s, 5.46 m takes 15.9 ms, or 702 samples at 44.1 kHz,
            // which puts the near onset close to sample 802 and the far one close to 830.
            EXPECT_NEAR (nearOnset - 100, 702, 3);
            EXPECT_NEAR (farOnset - nearOnset, 28, 3);
            EXPECT_GT (audio.getMagnitude (side.nearEar, 0, 11025), audio.getMagnitude (side.farEar, 0, 11025));
        }
}

TEST_F (RenderTool, AutomationFloatOutputAndOrbit)
{
    const auto input = folder.getChildFile ("noise.wav");
    writeWav (input, noise (2, 48000, 4), 48000.0, 32);
    // The comparison uses the samples as read back from the file, which is what the tool gets to
    // see, and not the buffer that was written.
    const auto original = readWav (input);

    // Dry from 0 s: the render is the input, bit for bit in a float file.
    const auto automation = folder.getChildFile ("moves.txt");
    // With mix at 0 the move of sourceX at 0.5 s must leave no trace in the output. The trailing
    // remark also checks that a "#" after the values starts a comment, as it does at the start of
    // a line.
    automation.replaceWithText ("# time id value\n0 mix 0\n0.5 sourceX 0.9   # moves while dry\n");
    const auto output = folder.getChildFile ("dry.wav");
    auto r = runTool ({ input.getFullPathName(), output.getFullPathName(), "--automation", automation.getFullPathName(),
                        "--bits", "32" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    int bits = 0;
    const auto dry = readWav (output, nullptr, &bits);
    EXPECT_EQ (bits, 32);
    // Every 97th sample is compared, 495 in each channel. The step shares no factor with the usual
    // power-of-two block sizes, so the checks fall at changing places within a block.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 48000; i += 97)
            ASSERT_EQ (dry.getSample (c, i), original.getSample (c, i));

    // A point is heard from its own sample, inside any block: this one, 1 ms in, from sample 48.
    automation.replaceWithText ("0.001 mix 0\n");
    // 0.001 s at 48 kHz is sample 48, well inside the first block of 512. A tool that applied
    // points at block starts would go dry at sample 0 or at sample 512 and fail one of the two
    // loops below.
    const auto dryFromItsSample = folder.getChildFile ("dry-from-its-sample.wav");
    r = runTool ({ input.getFullPathName(), dryFromItsSample.getFullPathName(), "--automation",
                   automation.getFullPathName(), "--bits", "32", "--block-size", "512" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto dryFrom = readWav (dryFromItsSample);
    // The 48 samples before the point must differ from the input somewhere, in either channel.
    // Without this check a render that was dry from the start would pass as well.
    bool renderedBefore = false;
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 48; ++i)
            renderedBefore = renderedBefore || dryFrom.getSample (c, i) != original.getSample (c, i);
        // The range runs to the end of the second block, so it also covers the crossing from one
        // block to the next at sample 512.
        for (int i = 48; i < 1024; ++i)
            ASSERT_EQ (dryFrom.getSample (c, i), original.getSample (c, i)) << "sample " << i;
    }
    EXPECT_TRUE (renderedBefore);

    const auto orbiting = folder.getChildFile ("orbit.wav");
    // This checks that an orbiting render is audible in the left channel over its first second,
    // and does not check the path of the source.
    r = runTool ({ input.getFullPathName(), orbiting.getFullPathName(), "--orbit", "0.5", "--orbit-radius", "0.2" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto moved = readWav (orbiting);
    EXPECT_GT (moved.getRMSLevel (0, 0, 48000), 0.001f);
}

// An automation file's points are the ends of lines followed to the sample, as a host's lanes are,
// and two points at one time are a jump: the block size changes nothing, to the bit, with or
// without an orbit, and the jump is heard from its sample.
TEST_F (RenderTool, AutomationLinesSoundTheSameAtEveryBlockSize)
{
    const auto input = folder.getChildFile ("noise.wav");
    // 36000 samples at 48 kHz last 0.75 s, so the latest point below, at 0.7 s or sample 33600,
    // still falls inside the audio.
    writeWav (input, noise (2, 36000, 9), 48000.0, 32);
    const auto automation = folder.getChildFile ("lines.txt");
    // The times are in order within one parameter but not across the file, where the lines for
    // sourceDirection start again at 0. Between two points the value follows a straight line:
    // sourceX at 0.25 s is halfway from -0.6 to 0.7, which is 0.05. The two sourceY points at 0.25
    // s make the jump.
    automation.replaceWithText ("0 sourceX -0.6\n0.5 sourceX 0.7\n0 sourceDirection 180\n0.6 sourceDirection -90\n"
                                "0.2 blur 0.1\n0.7 blur 0.9\n0.3 mix 1\n0.35 mix 0.4\n"
                                "0.25 sourceY 0.2\n0.25 sourceY 0.8\n");
    // Renders the current contents of the automation file, so a caller rewrites that file first
    // and then calls this. The audio is returned in memory, which lets a later render with the
    // same block size reuse the file name without disturbing an earlier result.
    const auto renderAt = [&] (int blockSize, bool orbit) {
        const auto output = folder.getChildFile ("lines-" + juce::String (blockSize) + (orbit ? "-orbit" : "") + ".wav");
        // The output is 32-bit float so that no rounding to an integer depth can hide a
        // difference. With --keep-length the renders have the input's length and can be compared
        // sample by sample.
        juce::StringArray args { input.getFullPathName(), output.getFullPathName(), "--automation", automation.getFullPathName(),
                                 "--bits", "32", "--keep-length", "--block-size", juce::String (blockSize) };
        if (orbit)
            args.addArray ({ "--orbit", "0.9", "--orbit-radius", "0.3" });
        const auto r = runTool (args);
        // This has to be an EXPECT: the ASSERT macros return without a value, which does not
        // compile in a lambda that returns a buffer.
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return readWav (output);
    };
    for (const bool orbit : { false, true })
    {
        SCOPED_TRACE (orbit ? "with an orbit" : "lines alone");
        const auto reference = renderAt (512, orbit);
        // The sizes place block edges differently around the points. The jump at sample 12000
        // falls 224 samples into a block of 512, exactly on an edge with blocks of 100, and with
        // blocks of 1 there is an edge at every sample.
        for (const int blockSize : { 1, 37, 100, 441, 4096 })
        {
            const auto other = renderAt (blockSize, orbit);
            ASSERT_EQ (other.getNumSamples(), reference.getNumSamples());
            ASSERT_TRUE (sameBits (other, reference)) << "block size " << blockSize;
        }
    }

    // The jump in Source Y at 0.25 s (sample 12000) is heard from that sample on.
    automation.replaceWithText ("0 sourceY 0.2\n");
    const auto steady = renderAt (512, false);
    // The middle point holds the line flat at 0.2 until 0.25 s. Without it sourceY would slide
    // from 0.2 at 0 s to 0.8, and the two renders would part long before sample 12000.
    automation.replaceWithText ("0 sourceY 0.2\n0.25 sourceY 0.2\n0.25 sourceY 0.8\n");
    const auto jumped = renderAt (512, false);
    // The value stays at -1 if the renders never differ, so a jump that has no effect fails the
    // check below just as one that comes too early or too late does.
    int first = -1;
    for (int i = 0; i < steady.getNumSamples() && first < 0; ++i)
        if (steady.getSample (0, i) != jumped.getSample (0, i) || steady.getSample (1, i) != jumped.getSample (1, i))
            first = i;
    EXPECT_EQ (first, 12000);
}

// This covers state that builds up before the sound starts, such as smoothing or gain that settles
// over time: if it were not ready at sample 0, the render without leading silence would differ
// from the others.
TEST_F (RenderTool, SilenceBeforeTheInputChangesNothingAfterIt)
{
    // A far source (where the level trim is well below 1) from its very first sample: a render of
    // the input equals the render of the same input after K samples of silence, after those K.
    const auto source = noise (2, 9600, 5);
    const auto renderAfter = [&] (int silence) {
        juce::AudioBuffer<float> input (2, silence + source.getNumSamples());
        // A new AudioBuffer holds undefined samples, so the leading stretch is silent only because
        // of this call.
        input.clear();
        for (int c = 0; c < 2; ++c)
            input.copyFrom (c, silence, source, c, 0, source.getNumSamples());
        const auto in = folder.getChildFile ("after-" + juce::String (silence) + ".wav");
        const auto out = folder.getChildFile ("after-" + juce::String (silence) + "-render.wav");
        writeWav (in, input, 48000.0, 32);
        const auto r = runTool ({ in.getFullPathName(), out.getFullPathName(), "--sourceX", "0.2", "--sourceY", "0.95",
                                  "--bits", "32", "--keep-length" });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return readWav (out);
    };
    const auto reference = renderAfter (0);
    ASSERT_EQ (reference.getNumSamples(), source.getNumSamples());
    // The lengths run from a single sample to a whole second, and 1 and 7 shift the sound by
    // amounts that match no usual block size.
    for (const int silence : { 1, 7, 100, 4410, 48000 })
    {
        const auto later = renderAfter (silence);
        ASSERT_EQ (later.getNumSamples(), silence + source.getNumSamples());
        float largest = 0.0f;
        // Sample i of the reference is compared with sample silence + i of the later render. With
        // 100 samples of silence, sample 0 is held against sample 100.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < source.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (later.getSample (c, silence + i) - reference.getSample (c, i)));
        std::cout << "[ measured ] render tool, " << silence << " samples of silence first: largest difference " << largest << std::endl;
        // The match is to within a millionth of full scale, about -120 dB, and not to the bit.
        EXPECT_LE (largest, 1.0e-6f) << silence;
    }
}

TEST_F (RenderTool, BadInputGetsAClearMessageAndLeavesNoOutput)
{
    const auto good = impulseFile (2, 48000.0);
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio");
    const auto surround = folder.getChildFile ("surround.wav");
    juce::AudioBuffer<float> six (6, 1000);
    six.clear();
    // The discrete layout gives six channels without loudspeaker positions, so the tool cannot
    // tell from the file where each one belongs and has to say so.
    writeWav (surround, six, 48000.0, 24, juce::AudioChannelSet::discreteChannels (6));
    const auto badAutomation = folder.getChildFile ("bad.txt");
    badAutomation.replaceWithText ("0 sourceX left\n");
    const auto output = folder.getChildFile ("out.wav");

    struct Case
    {
        const char* what;
        juce::StringArray args;
        // A piece of the message that names this particular fault. Checking for "error:" alone
        // would let one fault be reported as another.
        const char* mentions;
        bool outputExistsBefore = false;
    };
    const juce::String in = good.getFullPathName(), out = output.getFullPathName();
    // A new case needs a phrase specific to its fault. The last one repeats the "not audio"
    // failure with a file already at the output path, so that what is tested is the fate of that
    // file.
    const Case cases[] = {
        { "missing file", { folder.getChildFile ("nope.wav").getFullPathName(), out }, "does not exist" },
        { "not audio", { text.getFullPathName(), out }, "not a WAV or AIFF" },
        { "six channels that name no loudspeakers", { surround.getFullPathName(), out }, "5.1, 7.0, 7.1" },
        { "a layout of another size", { surround.getFullPathName(), out, "--layout", "7.1" }, "the layout 7.1 has 8" },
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
        // The path is cleared each time, so a file that an earlier case wrongly left behind cannot
        // affect the result of the next one.
        output.deleteFile();
        if (c.outputExistsBefore)
            output.replaceWithText ("the user's earlier render");

        const auto r = runTool (c.args);
        // The code just has to be non-zero here. Other tests pin exact values, such as 1 for an
        // unusable preset file and 2 for --demo without its folder.
        EXPECT_NE (r.exitCode, 0);
        EXPECT_TRUE (r.output.contains ("error:")) << r.output;
        EXPECT_TRUE (r.output.contains (c.mentions)) << r.output;

        if (c.outputExistsBefore)
            EXPECT_EQ (output.loadFileAsString(), "the user's earlier render");
        else
            EXPECT_FALSE (output.exists());
        // The tool writes to a temporary file whose name starts with a dot, and none of the files
        // made by this test has such a name, so a match here would be an unfinished output.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";
    }
    // One case gives the input as its own output, so the input must still be there at the end.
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
        // Each file has to be longer than 48000 samples, which catches one that was created but
        // hardly filled.
        EXPECT_GT (audio.getNumSamples(), 48000) << name;
        // A demo that clips would teach the user the wrong thing about the product.
        EXPECT_LT (audio.getMagnitude (0, audio.getNumSamples()), 0.99f) << name;
    }
    const auto right = readWav (demo.getChildFile ("demo-right.wav"));
    // Channel 1 is the right ear. The level is averaged over the whole file, so a single loud
    // moment on one side does not decide the result.
    EXPECT_GT (right.getRMSLevel (1, 0, right.getNumSamples()), right.getRMSLevel (0, 0, right.getNumSamples()));
}

TEST_F (RenderTool, StartsFromAUserPreset)
{
    // This object has to live until the last run below, because the tool finds its presets in this
    // home.
    testing_support::TemporaryHome home;
    // The preset folder does not exist in a fresh home, and writing the file would fail without
    // it.
    home.presetFile().getParentDirectory().createDirectory();
    home.presetFile().replaceWithText ("<TessaravinePresets current=\"\"><Preset name=\"Dry Right\" mix=\"0\" sourceX=\"0.9\"/>"
                                       "</TessaravinePresets>");

    const auto input = impulseFile (2, 48000.0);
    const auto output = folder.getChildFile ("preset.wav");
    auto r = runTool ({ input.getFullPathName(), output.getFullPathName(), "--preset", "Dry Right", "--bits", "32" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto rendered = readWav (output);
    // The impulse is 0.5 at sample 100, so an unchanged value at that exact place shows that the
    // signal was neither delayed nor scaled.
    EXPECT_EQ (rendered.getSample (0, 100), 0.5f); // mix 0 from the preset: the input itself
    EXPECT_EQ (rendered.getSample (1, 100), 0.5f);

    // A parameter on the command line overrides the preset.
    r = runTool ({ input.getFullPathName(), output.getFullPathName(), "--preset", "Dry Right", "--mix", "1" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // With mix at 1 the sound reaches the ears only after its travel time, so at sample 100, where
    // the dry impulse was, there must be almost nothing.
    EXPECT_LT (std::abs (readWav (output).getSample (0, 100)), 0.01f);

    // The successful runs above left a file here; without deleting it the last check could not
    // show that the failed run writes none.
    output.deleteFile();
    r = runTool ({ input.getFullPathName(), output.getFullPathName(), "--preset", "Nope" });
    EXPECT_NE (r.exitCode, 0);
    EXPECT_TRUE (r.output.contains ("no user preset named 'Nope'")) << r.output;
    EXPECT_FALSE (output.exists());
}

// The message must tell the cases apart, because a user acts differently on a preset file that is
// not there yet and on one that cannot be used.
TEST_F (RenderTool, APresetFileItCannotUseIsNamedForWhatItIs)
{
    struct Case
    {
        const char* what;
        // Puts the faulty object at the path it is given. An ASSERT inside one of these lambdas
        // leaves that lambda and not the test, so the run below still takes place and the case
        // fails there too.
        std::function<void (const juce::File&)> make;
        const char* mentions;
    };
    // Opening a FIFO for reading waits for a writer that never comes, and /dev/zero has no end, so
    // the tool must look at the kind of file before it reads. A tool that read first would hang
    // this test instead of failing it.
    const Case cases[] = {
        { "none yet", [] (const juce::File&) {}, "does not exist yet" },
        { "a FIFO", [] (const juce::File& f) { ASSERT_EQ (mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); },
          "not a regular file" },
        { "a symlink to /dev/zero", [] (const juce::File& f) { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, true)); },
          "not a regular file" },
        { "a folder", [] (const juce::File& f) { f.createDirectory(); }, "not a regular file" },
        { "oversized",
          [] (const juce::File& f) {
              // The stream writes out what it still holds when the lambda ends, so the file is
              // complete before the tool starts.
              juce::FileOutputStream out (f);
              juce::MemoryBlock spaces (1024 * 1024, true);
              spaces.fillWith (' ');
              // Seventeen blocks of 1 MiB make 17825792 bytes. They are spaces, which XML allows
              // as padding, so the size is what the message has to name.
              for (int i = 0; i < 17; ++i)
                  out.write (spaces.getData(), spaces.getSize());
          },
          "larger than" },
        { "unsafe", [] (const juce::File& f) { f.replaceWithText ("<!DOCTYPE x [<!ENTITY a \"b\">]><TessaravinePresets/>"); },
          "not a well-formed preset file" },
    };

    const auto input = impulseFile (2, 48000.0);
    const auto output = folder.getChildFile ("preset.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own home, so a FIFO, link or folder made by one case is gone before
        // the next one uses the path.
        testing_support::TemporaryHome home;
        home.presetFile().getParentDirectory().createDirectory();
        c.make (home.presetFile());
        const auto r = runTool ({ input.getFullPathName(), output.getFullPathName(), "--preset", "Close Left" });
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_TRUE (r.output.contains (c.mentions)) << r.output;
        EXPECT_FALSE (output.exists());
    }
}

// A tool that finishes by renaming a temporary file onto the output path would replace these
// objects with a plain file. The kind is therefore checked again after each run.
TEST_F (RenderTool, NeverReplacesADeviceAPipeOrAFolder)
{
    const auto input = impulseFile (2, 48000.0);
    const auto device = folder.getChildFile ("null");
    // Without the privilege to make device nodes this call fails and the device case is left out,
    // while the other two still run.
    const bool haveDevice = mknod (device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0;
    const auto fifo = folder.getChildFile ("pipe");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // An existing folder is given as the output itself, not as a place to put the output in.
    const auto subfolder = folder.getChildFile ("sub");
    ASSERT_TRUE (subfolder.createDirectory());

    struct Case
    {
        juce::File target;
        mode_t kind;
    };
    std::vector<Case> cases { { fifo, S_IFIFO }, { subfolder, S_IFDIR } };
    if (haveDevice) // making a device needs root, as the install runs
        cases.push_back ({ device, S_IFCHR });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target.getFileName());
        const auto r = runTool ({ input.getFullPathName(), c.target.getFullPathName() });
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_TRUE (r.output.contains ("not a regular file")) << r.output;
        EXPECT_TRUE (isKind (c.target, c.kind));
    }

    // A symlink to a file is followed: the render lands in the file and the link stays.
    const auto real = folder.getChildFile ("real.wav");
    real.replaceWithText ("old");
    const auto link = folder.getChildFile ("link.wav");
    // The call is made on the target and takes the link as its argument, so link.wav points to
    // real.wav.
    ASSERT_TRUE (real.createSymbolicLink (link, true));
    const auto r = runTool ({ input.getFullPathName(), link.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // isKind does not follow links, so this fails if the render replaced the link with a file of
    // its own.
    EXPECT_TRUE (isKind (link, S_IFLNK));
    // The old contents were plain text, so two readable channels prove that the render arrived in
    // the target.
    EXPECT_EQ (readWav (real).getNumChannels(), 2);
}

TEST_F (RenderTool, TruncatedLyingAndOddDepthFilesAreRefused)
{
    const auto whole = folder.getChildFile ("whole.wav");
    juce::AudioBuffer<float> tone (2, 4800);
    for (int i = 0; i < 4800; ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i, 0.5f * std::sin (i * 0.05f));
    writeWav (whole, tone, 48000.0, 16);
    juce::MemoryBlock wholeBytes;
    whole.loadFileAsData (wholeBytes);

    // Appends silent sample bytes to a header. The odd-depth cases use it so that their files are
    // complete and the depth is their only fault.
    const auto withData = [] (juce::MemoryBlock header, size_t dataBytes) {
        juce::MemoryBlock data (dataBytes, true);
        header.append (data.getData(), data.getSize());
        return header;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* mentions;
    };
    // The first claim is 96000 bytes, 1 s of mono 16-bit audio, with none present. The second is
    // 172800000 bytes, and the third is 0xfffffffe bytes or 2147483647 frames, which also tests
    // sizes that do not fit a signed 32-bit number. The two odd depths hold 4800 full frames each,
    // as 9600 bytes in 2-byte containers and 14400 in 3-byte ones.
    const Case cases[] = {
        { "header only, claiming 1 s", wavHeader (1, 48000, 16, 96000, 2), "truncated" },
        { "44 bytes claiming 10 minutes", wavHeader (2, 48000, 24, 48000u * 600u * 6u, 3), "truncated" },
        { "claiming 2^31 frames", wavHeader (1, 48000, 16, 0xfffffffeu, 2), "truncated" },
        { "data cut short", juce::MemoryBlock (wholeBytes.getData(), wholeBytes.getSize() - 1000), "truncated" },
        { "12-bit", withData (wavHeader (1, 48000, 12, 9600, 2), 9600), "12-bit" },
        { "20-bit", withData (wavHeader (1, 48000, 20, 14400, 3), 14400), "20-bit" },
    };

    const auto input = folder.getChildFile ("input.wav");
    const auto output = folder.getChildFile ("out.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        input.replaceWithData (c.bytes.getData(), c.bytes.getSize());
        const auto r = runTool ({ input.getFullPathName(), output.getFullPathName() });
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_TRUE (r.output.contains (c.mentions)) << r.output;
        EXPECT_FALSE (output.exists());
        // A refusal must also clean up after itself if it comes once the temporary output has been
        // opened.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";
    }
}

TEST_F (RenderTool, OptionsThatMakeNoSenseAreRefusedAtOnce)
{
    const auto input = impulseFile (2, 48000.0);
    const auto automationFifo = folder.getChildFile ("moves.fifo");
    // Nothing writes to this FIFO, so a tool that opened it for reading before checking its kind
    // would wait here and the test would not end.
    ASSERT_EQ (mkfifo (automationFifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto automationZero = folder.getChildFile ("moves.txt");
    // The link has an ordinary name, so the refusal has to come from what it leads to.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (automationZero, true));
    const juce::String in = input.getFullPathName(), out = folder.getChildFile ("out.wav").getFullPathName();

    struct Case
    {
        const char* what;
        juce::StringArray args;
        const char* mentions;
    };
    // The FIFO serves twice, as an automation file and as the audio input, since both paths need
    // the check. The centre case has an orbit period but a source at 0, 0, which leaves no
    // distance to take as the radius.
    const Case cases[] = {
        { "a tiny orbit period", { in, out, "--orbit", "1e-8" }, "--orbit" },
        { "a radius without an orbit", { in, out, "--orbit-radius", "0.3" }, "give --orbit" },
        { "a radius of 0", { in, out, "--orbit", "4", "--orbit-radius", "0" }, "--orbit-radius" },
        { "an orbit from the centre", { in, out, "--orbit", "4", "--sourceX", "0", "--sourceY", "0" }, "no radius" },
        { "a value on --quiet", { in, out, "--quiet=no" }, "takes no value" },
        { "a value on --float", { in, out, "--float=16" }, "takes no value" },
        { "an automation FIFO", { in, out, "--automation", automationFifo.getFullPathName() }, "not a regular file" },
        { "automation from /dev/zero", { in, out, "--automation", automationZero.getFullPathName() }, "not a regular file" },
        { "an input FIFO", { automationFifo.getFullPathName(), out }, "not a regular file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = runTool (c.args);
        EXPECT_GT (r.exitCode, 0);
        EXPECT_TRUE (r.output.contains (c.mentions)) << r.output;
        // The output is not deleted between cases: as long as they are refused nothing creates it,
        // and once one does, the following cases fail too.
        EXPECT_FALSE (juce::File (out).exists());
    }

    // A long period is fine, however many turns it leaves out.
    const auto r = runTool ({ in, out, "--orbit", "1e300", "--orbit-radius", "1" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
}

TEST_F (RenderTool, TheTailFollowsTheInputUnlessTheLengthIsKept)
{
    // A click 21 ms before the end, from 20 m away: it arrives 58 ms later.
    const double rate = 48000.0;
    juce::AudioBuffer<float> click (1, 24000);
    click.clear();
    // 0.021 s is about 1008 samples, which puts the click near sample 22992. Its 58 ms of travel
    // are about 2784 samples, so it arrives near 25776, some 1776 samples after the input has
    // ended.
    click.setSample (0, 24000 - static_cast<int> (0.021 * rate), 0.8f);
    const auto input = folder.getChildFile ("click.wav");
    writeWav (input, click, rate);

    const auto withTail = folder.getChildFile ("tail.wav"), kept = folder.getChildFile ("kept.wav");
    // Both runs share these arguments, so the two outputs differ only by --keep-length.
    const juce::StringArray far { "--sourceX", "0", "--sourceY", "-1", "--sourceDirection", "180", "--bits", "32" };
    auto args = juce::StringArray { input.getFullPathName(), withTail.getFullPathName() };
    args.addArray (far);
    auto r = runTool (args);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    args = { input.getFullPathName(), kept.getFullPathName(), "--keep-length" };
    args.addArray (far);
    r = runTool (args);
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const auto rendered = readWav (withTail), cut = readWav (kept);
    EXPECT_EQ (cut.getNumSamples(), 24000);
    // The level is exactly zero because the click is still on its way when the kept length ends.
    // It also shows that no dry signal is mixed in, since the click itself lies inside this range.
    EXPECT_EQ (cut.getMagnitude (0, 24000), 0.0f);
    // The tail must add more than 0.1 s, or 4800 samples, which leaves room for the late arrival
    // and its decay.
    ASSERT_GT (rendered.getNumSamples(), 24000 + static_cast<int> (0.1 * rate));
    EXPECT_GT (rendered.getMagnitude (24000, rendered.getNumSamples() - 24000), 0.001f);
    // The end of the tail is silence: the click has rung out before it.
    EXPECT_LT (rendered.getMagnitude (rendered.getNumSamples() - 480, 480), 1e-4f);
}

TEST_F (RenderTool, ClippingInAnIntegerOutputIsReported)
{
    juce::AudioBuffer<float> loud (1, 48000);
    for (int i = 0; i < 48000; ++i)
        loud.setSample (0, i, 0.95f * std::sin (i * 0.03f));
    const auto input = folder.getChildFile ("loud.wav");
    writeWav (input, loud, 48000.0);
    const auto output = folder.getChildFile ("out.wav");
    // A close source, a raised output level and some dry signal together push a sine of 0.95
    // beyond full scale.
    const juce::StringArray close { "--sourceX", "-0.05", "--sourceY", "0", "--sourceDirection", "90", "--output", "12",
                                    "--mix", "0.7" };

    auto args = juce::StringArray { input.getFullPathName(), output.getFullPathName() };
    args.addArray (close);
    // No --bits is given, so this run uses the default depth.
    auto r = runTool (args);
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("clipped")) << r.output;
    // The message also has to name the way out, which the second run then takes.
    EXPECT_TRUE (r.output.contains ("--bits 32")) << r.output;

    args.add ("--bits");
    args.add ("32");
    r = runTool (args);
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_FALSE (r.output.contains ("clipped")) << r.output;
    // Float samples can go beyond 1, so the peaks that were cut before must now be in the file at
    // their full height.
    EXPECT_GT (readWav (output).getMagnitude (0, 48000), 1.0f);
}

namespace
{
// A RIFF file built chunk by chunk: each case below is a few hundred bytes.
struct Riff
{
    juce::MemoryOutputStream body;
    // Set this to make the header disagree with the contents. It is read when bytes() is called,
    // so it can be set before or after the chunks are added.
    std::optional<juce::uint32> riffSize; // as written in the header; the true size otherwise

    // Adds one chunk and returns the object so that calls can be chained. A declared size replaces
    // the real one in the header but not the content: samples (100) with 400 declared writes 200
    // bytes under a size of 400.
    Riff& chunk (const char* id, const juce::MemoryBlock& content, std::optional<juce::uint32> declared = {})
    {
        body.write (id, 4);
        body.writeInt (static_cast<int> (declared.value_or (static_cast<juce::uint32> (content.getSize()))));
        body.write (content.getData(), content.getSize());
        // RIFF chunks start at even offsets, so odd content gets a padding byte that its size
        // field does not count.
        if (content.getSize() % 2 != 0)
            body.writeByte (0);
        return *this;
    }
    juce::MemoryBlock bytes() const
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The true size is the chunks plus the 4 bytes of "WAVE"; the "RIFF" id and this field are
        // not counted.
        out.writeInt (static_cast<int> (riffSize.value_or (static_cast<juce::uint32> (body.getDataSize() + 4))));
        out.write ("WAVE", 4);
        out.write (body.getData(), body.getDataSize());
        return out.getMemoryBlock();
    }
};

// A mono 16-bit format chunk at 8 kHz.
juce::MemoryBlock monoFormat()
{
    // The fields are PCM, one channel, 8000 frames and 16000 bytes a second, 2 bytes a frame and
    // 16 bits a sample. They make 16 bytes, so the whole chunk takes 24 with its header, the
    // number used in the first case below.
    juce::MemoryOutputStream fmt;
    fmt.writeShort (1);
    fmt.writeShort (1);
    fmt.writeInt (8000);
    fmt.writeInt (16000);
    fmt.writeShort (2);
    fmt.writeShort (16);
    return fmt.getMemoryBlock();
}

// `frames` samples of a steady level that shows where audio came from.
juce::MemoryBlock samples (int frames, short value = 8192)
{
    // The default of 8192 is a quarter of 16-bit full scale. Each frame takes 2 bytes, so samples
    // (100) is 200 bytes, the number the declared sizes below build on.
    juce::MemoryOutputStream out;
    for (int i = 0; i < frames; ++i)
        out.writeShort (value);
    return out.getMemoryBlock();
}

juce::MemoryBlock listChunkBody()
{
    // The entry size is 14, the 13 letters and the space of "Some Recorder" with its closing zero.
    // The text has zeros inside, so its length comes from sizeof, less the zero that the compiler
    // adds: 26 bytes in all.
    const char text[] = "INFOISFT\x0e\0\0\0Some Recorder\0";
    return juce::MemoryBlock (text, sizeof (text) - 1);
}
// A LIST chunk of the kind recorders write: several text entries, about 240 bytes.
juce::MemoryBlock textListChunkBody()
{
    juce::MemoryOutputStream out;
    out.write ("INFO", 4);
    for (const auto* text : { "Some Recorder version 4.2.1 (build 2211)", "Interview, take 3, room B, two microphones",
                              "Recorded on location by the second unit", "Copyright the production company, all rights reserved",
                              "2026-11-30" })
    {
        // The stored length includes the closing zero, and an odd one gets a padding byte that is
        // not counted. The first text has 40 characters, so it stores 41 and takes 42. Together
        // with the headers and "INFO" the body comes to 236 bytes.
        const auto length = static_cast<int> (std::strlen (text)) + 1;
        out.write ("ICMT", 4);
        out.writeInt (length);
        out.write (text, static_cast<size_t> (length));
        if (length % 2 != 0)
            out.writeByte (0);
    }
    return out.getMemoryBlock();
}
} // namespace

// Broken containers that writers leave behind: each is read as other audio tools read it, or
// refused with its fault named; never silence, or another chunk's bytes played as audio.
TEST_F (RenderTool, BrokenWavContainersAreReadAsTheyAreOrRefusedByName)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* mentions; // nullptr: read, with this many frames
        int frames;
    };
    // The builder gets the Riff by reference because the stream inside it cannot be copied. The
    // finished bytes are what the case keeps.
    const auto make = [] (std::function<void (Riff&)> build) {
        Riff riff;
        build (riff);
        return riff.bytes();
    };
    // The audio is 200 bytes in most of the damaged cases, so a declared size less 200 tells how
    // far it reaches into the next chunk: 208 covers just the LIST header, and 420 goes 220 bytes
    // into a chunk of 244. The case of 400 has only 234 bytes after the data header, so it runs
    // past the end of the file and counts as truncated.
    const Case cases[] = {
        { "a RIFF size that ends after the format",
          make ([] (Riff& r) { r.chunk ("fmt ", monoFormat()).chunk ("data", samples (200)); r.riffSize = 4 + 24; }), nullptr, 200 },
        { "a RIFF size of 0", make ([] (Riff& r) { r.chunk ("fmt ", monoFormat()).chunk ("data", samples (120)); r.riffSize = 0; }),
          nullptr, 120 },
        { "a LIST chunk after the audio",
          make ([] (Riff& r) { r.chunk ("fmt ", monoFormat()).chunk ("data", samples (100)).chunk ("LIST", listChunkBody()); }),
          nullptr, 100 },
        { "no data chunk", make ([] (Riff& r) { r.chunk ("fmt ", monoFormat()).chunk ("LIST", listChunkBody()); }),
          "no 'data' chunk", 0 },
        { "no format chunk", make ([] (Riff& r) { r.chunk ("data", samples (100)); }), "'data' chunk before its 'fmt '", 0 },
        { "the data before the format",
          make ([] (Riff& r) { r.chunk ("data", samples (100)).chunk ("fmt ", monoFormat()); }), "'data' chunk before its 'fmt '", 0 },
        { "only a format", make ([] (Riff& r) { r.chunk ("fmt ", monoFormat()); }), "no 'data' chunk", 0 },
        { "an empty data chunk", make ([] (Riff& r) { r.chunk ("fmt ", monoFormat()).chunk ("data", {}); }), "holds no audio", 0 },
        { "a data size past the end, a LIST chunk after the audio",
          make ([] (Riff& r) { r.chunk ("fmt ", monoFormat()).chunk ("data", samples (100), 400).chunk ("LIST", listChunkBody()); }),
          "truncated", 0 },
        { "a data size that swallows a big LIST chunk",
          make ([] (Riff& r) {
              juce::MemoryBlock big (listChunkBody());
              // The zeros give the LIST chunk a body of 326 bytes. The declared 240 ends 40 bytes
              // into that chunk: past its 8-byte header and 26 bytes of text, then 6 bytes into
              // the zeros. What a reader finds there cannot be a chunk id.
              big.append (juce::MemoryBlock (300, true).getData(), 300);
              r.chunk ("fmt ", monoFormat()).chunk ("data", samples (100), 240).chunk ("LIST", big);
          }),
          "not a chunk", 0 },
        // A 'data' size a little too large runs into the text of the chunk after it.
        { "a data size 8 bytes into a LIST chunk", make ([] (Riff& r) { r.chunk ("fmt ", monoFormat()).chunk ("data", samples (100), 208).chunk ("LIST", textListChunkBody()); }),
          "probably wrong", 0 },
        { "a data size 20 bytes into a LIST chunk", make ([] (Riff& r) { r.chunk ("fmt ", monoFormat()).chunk ("data", samples (100), 220).chunk ("LIST", textListChunkBody()); }),
          "probably wrong", 0 },
        { "a data size 100 bytes into a LIST chunk", make ([] (Riff& r) { r.chunk ("fmt ", monoFormat()).chunk ("data", samples (100), 300).chunk ("LIST", textListChunkBody()); }),
          "probably wrong", 0 },
        { "a data size 220 bytes into a LIST chunk", make ([] (Riff& r) { r.chunk ("fmt ", monoFormat()).chunk ("data", samples (100), 420).chunk ("LIST", textListChunkBody()); }),
          "probably wrong", 0 },
        { "a data size ending 4 bytes before the end of a LIST chunk",
          make ([] (Riff& r) { r.chunk ("fmt ", monoFormat()).chunk ("data", samples (100), static_cast<juce::uint32> (200 + 8 + textListChunkBody().getSize() - 4)).chunk ("LIST", textListChunkBody()); }),
          "probably wrong", 0 },
        { "garbage where a chunk should start",
          make ([] (Riff& r) { r.chunk ("fmt ", monoFormat()); r.body.write ("\x01\x02\x03\x04\x05\x06\x07\x08", 8); r.chunk ("data", samples (10)); }),
          "should start a chunk", 0 },
    };

    const auto input = folder.getChildFile ("input.wav");
    const auto output = folder.getChildFile ("out.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Without this a refused case would find the output of a case that was read and fail for
        // the wrong reason.
        output.deleteFile();
        input.replaceWithData (c.bytes.getData(), c.bytes.getSize());
        // With --keep-length the output has as many frames as the tool read from the input, which
        // is what the count below relies on.
        const auto r = runTool ({ input.getFullPathName(), output.getFullPathName(), "--keep-length", "--bits", "32" });
        if (c.mentions != nullptr)
        {
            EXPECT_EQ (r.exitCode, 1);
            EXPECT_TRUE (r.output.contains (c.mentions)) << r.output;
            EXPECT_FALSE (output.exists());
            continue;
        }
        EXPECT_EQ (r.exitCode, 0) << r.output;
        const auto audio = readWav (output);
        ASSERT_EQ (audio.getNumSamples(), c.frames);
        // A steady input placed in front comes out steady: no bytes of another chunk in it.
        const auto end = audio.getNumSamples();
        // The second half is checked because the start can still be silent while the sound
        // travels. The input level is 0.25, so 0.01 is a low bar that silence in place of the
        // audio still fails.
        EXPECT_GT (audio.getMagnitude (0, end / 2, end / 2), 0.01f);
    }
}

// The blocks below are independent of each other and share just the input file.
TEST_F (RenderTool, CommandLinesAUserMightType)
{
    const auto input = impulseFile (2, 48000.0);
    // The name looks like an option, but the path passed to the tool is a full one and starts with
    // a slash.
    const auto dashed = folder.getChildFile ("--out.wav");
    {
        // "--" ends the options: what follows is a file name, also with dashes.
        const auto r = runTool ({ "--quiet", "--", input.getFullPathName(), dashed.getFullPathName() });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (dashed.existsAsFile());
    }
    {
        // The folder is missing: the next option is not taken for it.
        const auto r = runTool ({ "--demo", "--quiet" });
        EXPECT_EQ (r.exitCode, 2);
        EXPECT_TRUE (r.output.contains ("not the option '--quiet'")) << r.output;
        // If "--quiet" were taken as the folder name, the demo would be written to a folder of
        // that name in the current directory.
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("--quiet").exists());
    }
    {
        // Automation saved by an editor that starts UTF-8 with a byte-order mark.
        const auto moves = folder.getChildFile ("moves.txt");
        moves.replaceWithText (juce::String::fromUTF8 ("\xef\xbb\xbf") + "0 sourceX 0.5\n0.1 sourceY -0.2\n");
        const auto r = runTool ({ input.getFullPathName(), folder.getChildFile ("moves.wav").getFullPathName(), "--automation",
                                  moves.getFullPathName() });
        EXPECT_EQ (r.exitCode, 0) << r.output;
    }
    {
        const auto loop = folder.getChildFile ("loop.wav");
        // The link points to its own path, so following it has no end and the system gives up with
        // an error. The tool must name the loop instead of treating the path as a new file.
        ASSERT_EQ (symlink (loop.getFullPathName().toRawUTF8(), loop.getFullPathName().toRawUTF8()), 0);
        const auto r = runTool ({ input.getFullPathName(), loop.getFullPathName() });
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_TRUE (r.output.contains ("leads back to itself")) << r.output;
    }
}

// Ctrl-C, kill or a closed terminal in the middle of a render: the unfinished output goes, the
// old file stays, and the exit code says which signal stopped it. A replaced output keeps its mode.
TEST_F (RenderTool, AnInterruptedRenderLeavesNothingBehindAndAReplacedOutputKeepsItsMode)
{
    // Long enough to be interrupted: a minute of silence at 192 kHz.
    const auto input = folder.getChildFile ("long.wav");
    {
        // The inner block closes the stream, so the whole file is on disk before the tool reads
        // it.
        juce::FileOutputStream out (input);
        // The claimed size is 46080000 bytes, 60 s of 192000 frames with 4 bytes each. The loop
        // below writes 60 blocks of 768000 bytes, the same amount, so the file is not refused as
        // truncated.
        const auto header = wavHeader (2, 192000, 16, 192000u * 60u * 4u, 2);
        out.write (header.getData(), header.getSize());
        juce::MemoryBlock second (192000 * 4, true);
        for (int i = 0; i < 60; ++i)
            out.write (second.getData(), second.getSize());
    }
    const auto output = folder.getChildFile ("render.wav");
    output.replaceWithText ("the previous render");
    // The last lines of the test compare against this mode, after the interrupted runs and one
    // complete render over the same file.
    ASSERT_EQ (chmod (output.getFullPathName().toRawUTF8(), 0600), 0);

    // The expected code is 128 plus the signal's number: 130 for SIGINT (2), 143 for SIGTERM (15)
    // and 129 for SIGHUP (1).
    for (const auto& [signal, code] : { std::pair { SIGINT, 130 }, { SIGTERM, 143 }, { SIGHUP, 129 } })
    {
        SCOPED_TRACE (signal);
        // argv only borrows the characters of these strings, so they must stay alive until the
        // process has been started.
        const std::string tool = TESSARAVINE_RENDER_TOOL, in = input.getFullPathName().toStdString(),
                          out = output.getFullPathName().toStdString();
        // Blocks of 16 frames split the 11520000 frames into 720000 blocks, which makes the render
        // slower and gives the signal time to arrive in the middle of it. The closing nullptr
        // marks the end of the list for posix_spawn.
        const char* argv[] = { tool.c_str(), in.c_str(), out.c_str(), "--quiet", "--block-size", "16", nullptr };
        pid_t pid = 0;
        // The tool is started directly and not through runTool, because the test needs the process
        // id while the render is still going on.
        ASSERT_EQ (posix_spawn (&pid, tool.c_str(), nullptr, nullptr, const_cast<char* const*> (argv), environ), 0);
        // Wait until the temporary output exists, then interrupt.
        const auto started = juce::Time::getMillisecondCounter();
        // The temporary file shows that the render has begun; a signal sent earlier could find
        // nothing to clean up. After 20 s the wait ends and the signal is sent anyway, so a tool
        // that makes no such file cannot hang the test here.
        while (folder.findChildFiles (juce::File::findFiles, false, ".render_temp*").isEmpty()
               && juce::Time::getMillisecondCounter() - started < 20000)
            juce::Thread::sleep (5);
        ASSERT_EQ (::kill (pid, signal), 0);
        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        // A process that dies of the signal's default action does not count as exited. This
        // therefore requires that the tool catches the signal, cleans up and then ends by itself.
        ASSERT_TRUE (WIFEXITED (status)) << "ended by the signal itself, without cleaning up";
        EXPECT_EQ (WEXITSTATUS (status), code);
        EXPECT_EQ (output.loadFileAsString(), "the previous render");
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, ".render_temp*").isEmpty());
    }

    // A scene with stems: neither the mix nor a stem nor the folder made for them stays.
    const auto scene = folder.getChildFile ("scene.json");
    // Both sources use the long input, named relative to the folder that also holds the scene
    // file. Two sources mean two stems.
    scene.replaceWithText (R"({ "sources": [ { "file": "long.wav", "name": "one" }, { "file": "long.wav", "name": "two" } ] })");
    const auto stems = folder.getChildFile ("stems");
    {
        const std::string tool = TESSARAVINE_RENDER_TOOL, sceneFile = scene.getFullPathName().toStdString(),
                          out = output.getFullPathName().toStdString(), stemsFolder = stems.getFullPathName().toStdString();
        const char* argv[] = { tool.c_str(), "--scene", sceneFile.c_str(), out.c_str(), "--stems", stemsFolder.c_str(), "--quiet", nullptr };
        pid_t pid = 0;
        ASSERT_EQ (posix_spawn (&pid, tool.c_str(), nullptr, nullptr, const_cast<char* const*> (argv), environ), 0);
        const auto started = juce::Time::getMillisecondCounter();
        // The wait lasts until two hidden files are in the stems folder, so both stems have been
        // started when the signal comes. Before the tool has made the folder the search finds
        // nothing and the wait goes on.
        while (stems.findChildFiles (juce::File::findFiles, false, ".*").size() < 2 && juce::Time::getMillisecondCounter() - started < 20000)
            juce::Thread::sleep (5);
        ASSERT_EQ (::kill (pid, SIGINT), 0);
        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 130);
        EXPECT_EQ (output.loadFileAsString(), "the previous render");
        // The test did not create this folder, so the tool has to remove it along with the stems
        // inside.
        EXPECT_FALSE (stems.exists());
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, ".render_temp*").isEmpty());
    }

    // A normal render over the old file must succeed after the interruptions.
    const auto r = runTool ({ impulseFile (2, 48000.0).getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    struct stat info {};
    ASSERT_EQ (stat (output.getFullPathName().toRawUTF8(), &info), 0);
    // The mask keeps the permission bits and drops the file type. A new file put in place of the
    // old one would usually come with wider permissions than 0600, so the mode has to be carried
    // over.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
}
