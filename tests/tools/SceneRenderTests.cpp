// The render tool's scenes and surround beds, run as a user would, on real files.
#include "RenderToolSupport.h"

#include <cmath>
#include <functional>

using namespace render_tool_tests;

namespace
{
// Gives the RMS level of one whole channel. The tests use it only to subtract one ear's level from
// the other's, so both channels have to cover the same frames.
double decibels (const juce::AudioBuffer<float>& audio, int channel)
{
    // The floor of -300 dB keeps a silent channel finite, so the difference of two levels is
    // always a usable number.
    return juce::Decibels::gainToDecibels (static_cast<double> (audio.getRMSLevel (channel, 0, audio.getNumSamples())), -300.0);
}

// The share of a channel's energy in its sample-to-sample changes: higher for a brighter sound.
double brightness (const juce::AudioBuffer<float>& audio, int channel)
{
    // The first sample enters only as the one before the second. A constant signal gives 0. A
    // signal that alternates between 1 and -1 gives 4, since each step of 2 squares to 4 against
    // an energy of 1.
    double changes = 0.0, energy = 0.0;
    const auto* x = audio.getReadPointer (channel);
    for (int i = 1; i < audio.getNumSamples(); ++i)
    {
        changes += (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
        energy += x[i] * x[i];
    }
    // Dividing by the energy takes the level out, so a quiet channel can be compared with a loud
    // one. A silent channel gives 0/0, which is NaN, and an expectation that compares it fails.
    return changes / energy;
}

// Each source is described twice, once for the scene file and once for a single-file render. The
// two forms must say the same, because the results are compared bit for bit: whoever changes one
// has to change the other.
struct TestSource
{
    const char* name;
    juce::AudioBuffer<float> audio;
    // In seconds from the start of the mix. The test turns it into frames with the same rounding
    // in both places that need it.
    double start;
    float gainDecibels;
    const char* parameters; // the scene's JSON object, and the same as command-line options
    juce::StringArray options;
    const char* automationJson;
    const char* automationFile; // the same points, one per line
};
} // namespace

// Builds one scene from the table, renders each source by itself in a separate run, adds up these
// results and expects the scene's mix and stems to match them exactly. At the end a scene with one
// plain source is compared with a plain file render.
TEST_F (RenderTool, ASceneIsTheSumOfItsSourcesEachRenderedAloneAtAnyThreadCount)
{
    constexpr double rate = 48000.0;
    // In frames the sources cover 0 to 28800, 12000 to 36000 and 4800 to 24000, so they overlap
    // and end at different places. Room is in stereo, has a gain and has two points at the same
    // time, 0.3, which is allowed: only going back in time is refused.
    const TestSource sources[] = {
        { "Voice", noise (1, 28800, 1), 0.0, 0.0f, R"({ "sourceX": 0.3, "sourceY": 0.2 })",
          { "--sourceX", "0.3", "--sourceY", "0.2" }, R"({ "sourceX": [[0.1, 0.3], [0.5, -0.4]] })",
          "0.1 sourceX 0.3\n0.5 sourceX -0.4\n" },
        { "Room", noise (2, 24000, 2), 0.25, -6.0f, R"({ "blur": 0.2 })", { "--blur", "0.2" },
          R"({ "sourceY": [[0.3, 0.5], [0.3, 0.1]] })", "0.3 sourceY 0.5\n0.3 sourceY 0.1\n" },
        { "Door", noise (1, 19200, 3), 0.1, 0.0f, R"({ "sourceDirection": 90, "mix": 0.7 })",
          { "--sourceDirection", "90", "--mix", "0.7" }, "{}", "" },
    };
    // The listener belongs to the whole scene, so the scene states it once, while each single
    // render below has to be given the same direction and points again.
    const juce::String listenerJson = R"({ "direction": 10, "automation": [[0.2, 10], [0.8, -40]] })";
    const juce::String listenerPoints = "0.2 listenerDirection 10\n0.8 listenerDirection -40\n";

    juce::String scene = "{ \"listener\": " + listenerJson + ", \"sources\": [";
    int mixEnd = 0;
    for (const auto& s : sources)
    {
        writeWav (folder.getChildFile (juce::String (s.name) + ".wav"), s.audio, rate, 32);
        // The first source gets no comma, and it is recognised by its address. This needs the loop
        // variable to be a reference, since a copy would have an address of its own.
        scene << (&s == sources ? "" : ",") << "{ \"name\": \"" << s.name << "\", \"file\": \"" << s.name << ".wav\", \"start\": "
              << s.start << ", \"gain\": " << s.gainDecibels << ", \"parameters\": " << s.parameters
              << ", \"automation\": " << s.automationJson << " }";
        // The mix lasts until the latest end of a source. Room decides it here: 0.25 s is 12000
        // frames, and its 24000 frames bring the end to 36000.
        mixEnd = std::max (mixEnd, static_cast<int> (std::llround (s.start * rate)) + s.audio.getNumSamples());
    }
    scene << "] }";
    const auto sceneFile = folder.getChildFile ("scene.json");
    sceneFile.replaceWithText (scene);

    // Each source alone: its file where it falls in the mix, gained, through the single-file render.
    std::vector<juce::AudioBuffer<float>> alone;
    for (const auto& s : sources)
    {
        const auto offset = static_cast<int> (std::llround (s.start * rate));
        // The placed file is as long as the whole mix, so that the single renders all have one
        // length and can be added frame by frame.
        juce::AudioBuffer<float> placed (s.audio.getNumChannels(), mixEnd);
        // A new AudioBuffer does not initialise its samples, and the frames around the source have
        // to be silent.
        placed.clear();
        for (int c = 0; c < placed.getNumChannels(); ++c)
        {
            placed.copyFrom (c, offset, s.audio, c, 0, s.audio.getNumSamples());
            // A gain of -6 dB is a factor of about 0.501. Only the frames that the source covers
            // are scaled.
            if (s.gainDecibels != 0.0f)
                placed.applyGain (c, offset, s.audio.getNumSamples(), juce::Decibels::decibelsToGain (s.gainDecibels, -1000.0f));
        }
        const auto in = folder.getChildFile (juce::String (s.name) + "-placed.wav");
        const auto out = folder.getChildFile (juce::String (s.name) + "-alone.wav");
        const auto automation = folder.getChildFile (juce::String (s.name) + "-points.txt");
        writeWav (in, placed, rate, 32);
        // The lines are grouped by parameter and not sorted by time as a whole: Voice's last point
        // is at 0.5 and the listener's first follows at 0.2.
        automation.replaceWithText (juce::String (s.automationFile) + listenerPoints);
        // With --keep-length the output stops where the input does, here at mixEnd, and no tail is
        // added.
        juce::StringArray args { in.getFullPathName(), out.getFullPathName(), "--bits", "32", "--keep-length",
                                 "--listenerDirection", "10", "--automation", automation.getFullPathName() };
        args.addArray (s.options);
        const auto r = runTool (args);
        // A failed run ends the test here, because alone[s] has to stay in step with sources[s]
        // for the stem checks.
        ASSERT_EQ (r.exitCode, 0) << r.output;
        alone.push_back (readWav (out));
    }
    // Adds in the order of the scene. Floating-point addition rounds at each step, so another
    // order could change the last bits. The tool's mix therefore must not depend on which thread
    // finishes first.
    juce::AudioBuffer<float> sum (alone[0]);
    for (size_t s = 1; s < alone.size(); ++s)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < sum.getNumSamples(); ++i)
                sum.getWritePointer (c)[i] += alone[s].getSample (c, i);

    const auto stems = folder.getChildFile ("stems");
    // The empty string stands for a run without --threads.
    for (const char* threads : { "1", "2", "" })
    {
        SCOPED_TRACE (juce::String ("threads: ") + (*threads ? threads : "all"));
        // All three runs use the same output paths, so the second and third also have to replace
        // files that exist.
        const auto out = folder.getChildFile ("mix.wav");
        juce::StringArray args { "--scene", sceneFile.getFullPathName(), out.getFullPathName(), "--bits", "32", "--keep-length",
                                 "--stems", stems.getFullPathName() };
        if (*threads)
            args.addArray ({ "--threads", threads });
        const auto r = runTool (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (sameBits (readWav (out), sum));
        // A stem holds its source as it sits in the mix, with start, gain and full length. That is
        // why it is compared with the placed render.
        for (size_t s = 0; s < alone.size(); ++s)
            EXPECT_TRUE (sameBits (readWav (stems.getChildFile (juce::String (sources[s].name) + ".wav")), alone[s]))
                << sources[s].name;
    }

    // One source, its file at the start and without a gain, is the single-file render, tail and all.
    const auto one = folder.getChildFile ("one.json");
    one.replaceWithText (R"({ "sources": [ { "file": "Door.wav", "parameters": { "sourceDirection": 90, "mix": 0.7 } } ] })");
    const auto fromScene = folder.getChildFile ("one-scene.wav"), fromFile = folder.getChildFile ("one-file.wav");
    // Neither of these two runs has --keep-length, so both outputs go on past the end of the 19200
    // input frames.
    ASSERT_EQ (runTool ({ "--scene", one.getFullPathName(), fromScene.getFullPathName(), "--float" }).exitCode, 0);
    ASSERT_EQ (runTool ({ folder.getChildFile ("Door.wav").getFullPathName(), fromFile.getFullPathName(), "--float",
                          "--sourceDirection", "90", "--mix", "0.7" })
                   .exitCode,
               0);
    const auto sceneRender = readWav (fromScene);
    EXPECT_GT (sceneRender.getNumSamples(), sources[2].audio.getNumSamples()) << "the tail follows";
    EXPECT_TRUE (sameBits (sceneRender, readWav (fromFile)));
}

// Gives each channel of a 5.1 file noise, renders it with stems, and judges from level, onset and
// brightness at the two ears where each loudspeaker stands. The mix, a layout named by option and
// the LFE are then compared bit for bit.
TEST_F (RenderTool, ASurroundBedPlacesEachChannelAtItsLoudspeaker)
{
    constexpr double rate = 48000.0;
    // The silence is 50 ms at this rate. It puts the onset well inside the file instead of at its
    // first frame.
    constexpr int silence = 2400, frames = 14400;
    juce::AudioBuffer<float> bed (6, silence + frames);
    bed.clear();
    for (int c = 0; c < 6; ++c)
        bed.copyFrom (c, silence, noise (1, frames, 10 + c), 0, 0, frames);
    const auto withMask = folder.getChildFile ("bed.wav");
    // The channels of this set come in the order L, R, C, LFE, Ls, Rs, so the LFE is at index 3.
    writeWav (withMask, bed, rate, 32, juce::AudioChannelSet::create5point1());

    const auto stems = folder.getChildFile ("stems");
    const auto mix = folder.getChildFile ("mix.wav");
    const auto r = runTool ({ withMask.getFullPathName(), mix.getFullPathName(), "--float", "--stems", stems.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("left out the LFE channel")) << r.output;
    EXPECT_FALSE (stems.getChildFile ("bed LFE.wav").exists());

    std::map<juce::String, juce::AudioBuffer<float>> rendered;
    for (const auto* speaker : { "L", "R", "C", "Ls", "Rs" })
    {
        rendered[speaker] = readWav (stems.getChildFile (juce::String ("bed ") + speaker + ".wav"));
        ASSERT_GT (rendered[speaker].getNumSamples(), 0) << speaker;
    }
    // Left level minus right level, so a positive result means that the left ear is louder. The
    // map's operator[] adds an empty buffer for an unknown name, so use only the five names loaded
    // above.
    const auto louderOn = [&] (const char* speaker) { return decibels (rendered[speaker], 0) - decibels (rendered[speaker], 1); };
    // Right onset minus left onset. The order is the reverse of the one above so that a positive
    // result again speaks for the left side.
    const auto earlierOn = [&] (const char* speaker) { return onset (rendered[speaker], 1) - onset (rendered[speaker], 0); };
    for (const auto* left : { "L", "Ls" })
    {
        EXPECT_GT (louderOn (left), 1.5) << left;
        EXPECT_GT (earlierOn (left), 5) << left;
    }
    for (const auto* right : { "R", "Rs" })
    {
        EXPECT_LT (louderOn (right), -1.5) << right;
        EXPECT_LT (earlierOn (right), -5) << right;
    }
    EXPECT_GT (louderOn ("Ls"), louderOn ("L") + 1.0) << "the surround is further to the side";
    EXPECT_NEAR (louderOn ("C"), 0.0, 0.5);
    EXPECT_NEAR (earlierOn ("C"), 0, 1);
    // Channel 1 is the near ear for both loudspeakers, so the shadow of the head does not decide
    // the result. The surround has to be more than a fifth less bright.
    EXPECT_LT (brightness (rendered["Rs"], 1), 0.8 * brightness (rendered["R"], 1)) << "behind is darker";

    // The mix is the stems' sum; the same channels with the layout named instead of in the file
    // render the same.
    juce::AudioBuffer<float> sum (rendered["L"]);
    for (const auto* speaker : { "R", "C", "Ls", "Rs" })
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < sum.getNumSamples(); ++i)
                sum.getWritePointer (c)[i] += rendered[speaker].getSample (c, i);
    const auto mixed = readWav (mix);
    EXPECT_TRUE (sameBits (mixed, sum));
    const auto noMask = folder.getChildFile ("discrete.wav"), named = folder.getChildFile ("named.wav");
    // Discrete channels name no loudspeakers, so for this file the layout has to come from
    // --layout. The samples are the same as in bed.wav.
    writeWav (noMask, bed, rate, 32, juce::AudioChannelSet::discreteChannels (6));
    ASSERT_EQ (runTool ({ noMask.getFullPathName(), named.getFullPathName(), "--float", "--layout", "5.1" }).exitCode, 0);
    EXPECT_TRUE (sameBits (readWav (named), mixed));

    // Asked for, the LFE reaches both ears as it is, at its gain.
    const auto withLfe = folder.getChildFile ("lfe.wav");
    // A gain of 0 dB is a factor of 1, so the samples must come through unchanged.
    ASSERT_EQ (runTool ({ withMask.getFullPathName(), withLfe.getFullPathName(), "--float", "--keep-length", "--lfe", "0",
                          "--stems", stems.getFullPathName() })
                   .exitCode,
               0);
    const auto lfe = readWav (stems.getChildFile ("bed LFE.wav"));
    // Fatal on purpose: the memcmp below reads as many frames from the stem as the bed has.
    ASSERT_EQ (lfe.getNumSamples(), bed.getNumSamples());
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (lfe.getReadPointer (c), bed.getReadPointer (3), sizeof (float) * static_cast<size_t> (bed.getNumSamples())), 0);
}

// Each case writes a scene, runs the tool and expects a failing exit code, a message that names
// the trouble, and no output. The inputs are written once and shared, so a case that damaged one
// would affect the cases after it.
TEST_F (RenderTool, ASceneItCannotUseIsRefusedByItsPlaceAndLeavesNothing)
{
    writeWav (folder.getChildFile ("a.wav"), noise (1, 4800, 1), 48000.0);
    writeWav (folder.getChildFile ("slow.wav"), noise (1, 4410, 1), 44100.0);
    writeWav (folder.getChildFile ("bed.wav"), noise (6, 4800, 1), 48000.0, 24, juce::AudioChannelSet::create5point1());
    const auto scene = folder.getChildFile ("scene.json");
    const auto output = folder.getChildFile ("out.wav");
    const auto stems = folder.getChildFile ("stems");
    const juce::String a = R"({ "file": "a.wav" })";

    struct Case
    {
        const char* what;
        juce::String text;
        // Part of the expected error message. An empty text marks a scene that has to be rendered
        // without error.
        const char* mentions;
        // An option and its value to add to the command line. A pair with an empty value is not
        // passed on; it tells the loop to name an input file as the output.
        juce::StringArray extra = {};
    };
    // The numbers 1e400 and the long integer fail in different ways. The first is beyond the
    // largest double, about 1.8e308. The second fits a double and gets as far as the range check,
    // where 172800 seconds are 48 hours. The 100000 brackets would drive a recursive reader just
    // as deep if nothing stopped it at 32.
    const Case cases[] = {
        { "not JSON", R"({ "sources": [)", "not valid JSON: line 1" },
        { "text after the document", "{ \"sources\": [" + a + "] } x", "more after the end" },
        { "NaN", R"({ "sources": [ { "file": "a.wav", "gain": NaN } ] })", "not valid JSON" },
        { "a number too large", R"({ "sources": [ { "file": "a.wav", "gain": 1e400 } ] })", "too large" },
        { "a long integer", R"({ "sources": [ { "file": "a.wav", "start": 123456789012345678901234567890 } ] })",
          "sources[0].start: 1.23457e+29 is outside 0 .. 172800 seconds" },
        { "deep nesting", juce::String::repeatedString ("[", 100000), "nested more than 32" },
        { "a name twice", R"({ "sources": [ { "file": "a.wav", "file": "a.wav" } ] })", "\"file\" is given twice" },
        { "an unknown key", R"({ "sources": [ { "file": "a.wav", "sourceX": 0.5 } ] })", "sources[0]: unknown key \"sourceX\"" },
        { "no file", R"({ "sources": [ { "name": "x" } ] })", "sources[0]: a source needs a \"file\"" },
        { "a file that is not there", R"({ "sources": [ { "file": "nope.wav" } ] })", "does not exist" },
        { "a value out of range", R"({ "sources": [ { "file": "a.wav", "parameters": { "sourceX": 3 } } ] })",
          "sources[0].parameters.sourceX: 3 is outside -1 .. 1" },
        { "a parameter that is not one", R"({ "sources": [ { "file": "a.wav", "parameters": { "distance": 3 } } ] })",
          "unknown parameter \"distance\"" },
        { "a string for a number", R"({ "sources": [ { "file": "a.wav", "parameters": { "blur": "0.5" } } ] })",
          "sources[0].parameters.blur: expected a number" },
        { "times out of order", R"({ "sources": [ { "file": "a.wav", "automation": { "sourceX": [[1, 0], [0.5, 0.2]] } } ] })",
          "sources[0].automation.sourceX[1][0]: the points go back in time" },
        { "a point of one number", R"({ "sources": [ { "file": "a.wav", "automation": { "blur": [[1]] } } ] })",
          "sources[0].automation.blur[0]: expected a point" },
        { "a source's own listener", R"({ "sources": [ { "file": "a.wav", "parameters": { "listenerDirection": 30 } } ] })",
          "the listener's direction is the scene's" },
        { "no sources", R"({ "sources": [] })", "nothing to render" },
        { "two sample rates", R"({ "sources": [ { "file": "a.wav" }, { "file": "slow.wav" } ] })", "the same rate" },
        { "a bed moved", R"({ "sources": [ { "file": "bed.wav", "parameters": { "sourceX": 0.5 } } ] })", "surround bed" },
        { "a layout that is not one", R"({ "sources": [ { "file": "a.wav", "layout": "6.1" } ] })", "", {} },
        { "a stem over its input", R"({ "sources": [ { "file": "a.wav", "name": "a" } ] })", "would replace the input file",
          { "--stems", folder.getFullPathName() } },
        { "the output one of the inputs", "{ \"sources\": [" + a + "] }", "must not be the input", { "--stems", "" } },
        { "a parameter on the command line", "{ \"sources\": [" + a + "] }", "are the scene file's", { "--blur", "0.5" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        scene.replaceWithText (c.text);
        juce::StringArray args { "--scene", scene.getFullPathName(), output.getFullPathName(), "--stems", stems.getFullPathName() };
        // Index 2 is the output path, so the order of the arguments above matters. In the other
        // branch --stems can appear twice, and the stem case relies on the later one, which points
        // at the folder of a.wav.
        if (c.extra.size() == 2 && c.extra[1].isEmpty())
            args.set (2, folder.getChildFile ("a.wav").getFullPathName());
        else
            args.addArray (c.extra);
        const auto r = runTool (args);
        if (juce::String (c.mentions).isEmpty())
        {
            // Not every scene key is for every file: a layout is read only for a bed.
            EXPECT_EQ (r.exitCode, 0) << r.output;
            // The next case expects to find no output, so what this one rendered has to go.
            output.deleteFile();
            stems.deleteRecursively();
            continue;
        }
        EXPECT_NE (r.exitCode, 0);
        EXPECT_TRUE (r.output.contains ("error:") && r.output.contains (c.mentions)) << r.output;
        EXPECT_FALSE (output.exists());
        // The folder itself may exist, but no file may be in it or below it.
        EXPECT_TRUE (stems.findChildFiles (juce::File::findFiles, true, "*").isEmpty());
        // The pattern matches names that begin with a dot, in subfolders too.
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, true, ".*").isEmpty()) << "no temporary file left";
        stems.deleteRecursively();
    }
    // Checked after all the cases, including the two that aimed a stem and the mix at a.wav.
    EXPECT_EQ (readWav (folder.getChildFile ("a.wav")).getNumSamples(), 4800) << "the input is untouched";
}
