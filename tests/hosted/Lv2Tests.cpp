// Tessaravine.lv2 as LV2 hosts see it: Debian's lilv tools read its description and run it from
// the command line, and JUCE's own LV2 host (lilv underneath) loads it, renders, saves and
// restores its state and opens its window.
#include "HostedPlugin.h"
#include "harness/AllocationCounter.h"
#include "harness/TemporaryHome.h"
#include "support/ExpectedParameters.h"
#include "support/LockCounter.h"
#include "support/MessagePump.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_osc/juce_osc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <tuple>


namespace
{
using hosted::lv2Bundle;
const auto& pluginUri = hosted::lv2Uri;

struct ToolRun
{
    juce::String output;
    int exitCode = -1;
};

// Runs one of Debian's LV2 tools with LV2_PATH at the built bundle's folder.
ToolRun runTool (const juce::StringArray& command)
{
    setenv ("LV2_PATH", lv2Bundle().getParentDirectory().getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess process;
    if (! process.start (command))
        return { "could not start " + command[0], -1 };
    const auto output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (60000))
        process.kill();
    return { output, static_cast<int> (process.getExitCode()) };
}

juce::AudioBuffer<float> testSignal()
{
    juce::AudioBuffer<float> input (2, 48000 / 2);
    juce::Random random (11);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, (random.nextFloat() - 0.5f) * (i % 4800 < 200 ? 1.0f : 0.05f));
    return input;
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    ASSERT_NE (stream, nullptr);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

juce::AudioBuffer<float> readFloatWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr || ! reader->usesFloatingPointData)
        return {};
    juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// lv2apply over the input with the settings, as a user runs it; the rendered file's audio.
juce::AudioBuffer<float> renderWithLv2apply (const juce::AudioBuffer<float>& input, const juce::StringArray& controls = {})
{
    juce::TemporaryFile inputFile (".wav"), outputFile (".wav");
    writeFloatWav (inputFile.getFile(), input);
    juce::StringArray command { "lv2apply", "-i", inputFile.getFile().getFullPathName(), "-o",
                                outputFile.getFile().getFullPathName() };
    command.addArray (controls);
    command.add (pluginUri);
    const auto run = runTool (command);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    return readFloatWav (outputFile.getFile());
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() < 2 || b.getNumChannels() < 2)
        return false;
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
            return false;
    return true;
}

struct Setting
{
    const char* id;
    const char* name;
    const char* value;
};
const Setting settings[] = {
    { "sourceX", "Source X", "0.35" },        { "sourceY", "Source Y", "-0.2" },
    { "sourceDirection", "Source Direction", "45" }, { "listenerDirection", "Listener Direction", "-30" },
    { "blur", "Surface Blur", "0.8" },        { "output", "Output", "-3" },
    { "mix", "Mix", "0.9" },
};

// The settings through the VST3 host path, as the text a user types.
void applySettings (juce::AudioPluginInstance& instance)
{
    for (const auto& s : settings)
    {
        auto* p = hosted::findByName (instance, s.name);
        ASSERT_NE (p, nullptr) << s.name;
        p->setValueNotifyingHost (p->getValueForText (s.value));
    }
}

// The settings in place before the VST3 is prepared, as a host sets them: it starts there.
juce::AudioBuffer<float> renderThroughVst3 (int blockSize)
{
    auto vst3 = hosted::load();
    if (vst3 == nullptr)
        return {};
    applySettings (*vst3);
    vst3->prepareToPlay (48000.0, 512);
    auto out = hosted::processInBlocks (*vst3, testSignal(), blockSize);
    vst3->releaseResources();
    return out;
}

// A VST3 instance reopened with the settings, as a project reopens: they are in place before
// it is prepared, so nothing glides to them.
juce::AudioBuffer<float> renderReopenedVst3()
{
    juce::MemoryBlock project;
    {
        auto saving = hosted::load();
        if (saving == nullptr)
            return {};
        saving->prepareToPlay (48000.0, 512);
        applySettings (*saving);
        hosted::processInBlocks (*saving, testSignal(), 512);
        saving->getStateInformation (project);
    }
    auto vst3 = hosted::load();
    vst3->setStateInformation (project.getData(), static_cast<int> (project.getSize()));
    vst3->prepareToPlay (48000.0, 512);
    auto out = hosted::processInBlocks (*vst3, testSignal(), 512);
    vst3->releaseResources();
    return out;
}

juce::AudioBuffer<float> renderThroughLv2 (juce::AudioPluginInstance& lv2)
{
    lv2.prepareToPlay (48000.0, 512);
    auto out = hosted::processInBlocks (lv2, testSignal(), 512);
    lv2.releaseResources();
    return out;
}

// The plug-in's chunk as the first LV2 build saved it in a session: one string property of the
// state, beside the only control ports that build had.
juce::String firstBuildState (const juce::MemoryBlock& chunk)
{
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
           "<" + pluginUri + "/savedState>\n"
           "\ta pset:Preset ;\n"
           "\tlv2:appliesTo <" + pluginUri + "> ;\n"
           "\tlv2:port [\n\t\tlv2:symbol \"enabled\" ;\n\t\tpset:value 1.0\n\t] , [\n"
           "\t\tlv2:symbol \"freeWheeling\" ;\n\t\tpset:value 0.0\n\t] ;\n"
           "\tstate:state [\n\t\t<" + pluginUri + ":StateString> \"" + chunk.toBase64Encoding() + "\"\n\t] .\n";
}

juce::MemoryBlock chunkOf (const Setting* begin, const Setting* end)
{
    juce::XmlElement parameters ("PARAMETERS");
    for (auto* s = begin; s != end; ++s)
    {
        auto* p = parameters.createNewChildElement ("PARAM");
        p->setAttribute ("id", s->id);
        p->setAttribute ("value", s->value);
    }
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (parameters, chunk);
    return chunk;
}
} // namespace

TEST (Lv2, EveryControlIsAPortAndTheDescriptionIsClean)
{
    EXPECT_EQ (juce::StringArray::fromLines (runTool ({ "lv2ls" }).output.trim()), juce::StringArray (pluginUri));

    const auto info = runTool ({ "lv2info", pluginUri }).output;
    EXPECT_TRUE (info.contains ("Name:              Tessaravine")) << info;
    EXPECT_TRUE (info.contains ("Author:            Vantol Audio")) << info;
    EXPECT_TRUE (info.contains ("Author Homepage:   https://vantolaudio.com\n")) << info;
    EXPECT_FALSE (info.contains ("Author Email")) << info;
    EXPECT_TRUE (info.contains ("UIs:\n\t\t" + pluginUri + ":UI\n\t\t\tClass:  http://lv2plug.in/ns/extensions/ui#X11UI")) << info;
    EXPECT_TRUE (info.contains ("Extension Data:    http://lv2plug.in/ns/ext/state#interface")) << info;
    // lv2apply and lilv's other plain hosts give no features at all: none may be required.
    EXPECT_FALSE (info.contains ("Required Features")) << info;

    // Ports 4 to 11 are the parameters, in the hosts' order, in plain units, then the host's own two.
    int index = 4;
    for (const auto& row : testing_support::expectedParameters)
    {
        const auto plain = [] (const char* text) { return juce::String::formatted ("%f", juce::String (text).getFloatValue()); };
        const auto port = info.fromFirstOccurrenceOf ("\tPort " + juce::String (index++) + ":\n", false, false);
        const auto block = juce::String ("\t\tSymbol:      ") + row.id
                         + "\n\t\tName:        " + row.name + "\n\t\tMinimum:     " + plain (row.minimum)
                         + "\n\t\tMaximum:     " + plain (row.maximum) + "\n\t\tDefault:     " + plain (row.plainDefault) + "\n";
        EXPECT_TRUE (port.contains (block) && port.indexOf (block) < port.indexOf ("\tPort ")) << block;
    }
    EXPECT_TRUE (info.contains ("Symbol:      bypass\n\t\tName:        Bypass\n\t\tMinimum:     0.000000\n\t\tMaximum:     1.000000\n"
                                "\t\tDefault:     0.000000\n\t\tProperties:  http://lv2plug.in/ns/lv2core#toggled\n"));
    EXPECT_TRUE (info.contains ("\t\tSymbol:      enabled\n\t\tName:        Enabled\n"
                                "\t\tDesignation: http://lv2plug.in/ns/lv2core#enabled\n")) << info;
    EXPECT_TRUE (info.contains ("Designation: http://lv2plug.in/ns/lv2core#freeWheeling")) << info;
    EXPECT_FALSE (info.contains ("\tPort 14:")) << info;

    // The schema check (sord_validate against every LV2 vocabulary) and a plain parse of each file.
    const auto manifest = lv2Bundle().getChildFile ("manifest.ttl").getFullPathName();
    const auto description = lv2Bundle().getChildFile ("Tessaravine.ttl").getFullPathName();
    const auto validation = runTool ({ "lv2_validate", manifest, description });
    EXPECT_EQ (validation.exitCode, 0) << validation.output;
    EXPECT_TRUE (validation.output.contains ("Found 0 errors")) << validation.output;
    EXPECT_FALSE (validation.output.contains ("warning")) << validation.output;
    for (const auto& file : { manifest, description })
    {
        const auto parse = runTool ({ "sordi", "-i", "turtle", "-o", "ntriples", file });
        EXPECT_EQ (parse.exitCode, 0) << parse.output;
    }
}

// lv2apply sets control ports only, runs one frame at a time and gives the plug-in no features:
// what comes out is what the VST3 renders in blocks of one frame, to the bit.
TEST (Lv2, Lv2applyRendersWhatTheVst3Renders)
{
    SKIP_WHERE_OUTSIDE_HOSTS_CANNOT_LOAD();
    juce::StringArray controls;
    for (const auto& s : settings)
        controls.addArray ({ "-c", s.id, s.value });
    const auto rendered = renderWithLv2apply (testSignal(), controls);
    ASSERT_TRUE (rendered.getNumChannels() == 2);

    const auto expected = renderThroughVst3 (1);
    ASSERT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.01f);
    EXPECT_TRUE (sameBits (rendered, expected));
}

TEST (Lv2, Lv2applyNeverRendersATrackedHead)
{
    SKIP_WHERE_OUTSIDE_HOSTS_CANNOT_LOAD();
    // lv2apply leaves the freeWheeling port alone: it renders offline without saying so. Four
    // seconds of noise, long enough for a tracked head to reach a render made at a live pace.
    juce::AudioBuffer<float> input (2, 4 * 48000);
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, (random.nextFloat() - 0.5f) * 0.2f);
    const auto untracked = renderWithLv2apply (input);
    ASSERT_EQ (untracked.getNumSamples(), input.getNumSamples());

    testing_support::TemporaryHome home;
    juce::DatagramSocket probe (false);
    ASSERT_TRUE (probe.bindToPort (0, "127.0.0.1"));
    const auto port = probe.getBoundPort();
    probe.shutdown();
    const auto settingsFile = home.presetFile().getSiblingFile ("HeadTracking.xml");
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsFile.replaceWithText ("<HeadTracking enabled=\"1\" port=\"" + juce::String (port) + "\"/>"));

    // A tracker turning the head the whole time lv2apply runs.
    std::atomic<bool> rendering { true };
    std::thread tracker ([&] {
        juce::OSCSender sender;
        if (! sender.connect ("127.0.0.1", port))
            return;
        for (float yaw = 0.0f; rendering; yaw = std::fmod (yaw + 7.0f, 180.0f))
        {
            sender.send ("/ypr", yaw + 30.0f, 0.0f, 0.0f);
            juce::Thread::sleep (2);
        }
    });
    const auto tracked = renderWithLv2apply (input);
    rendering = false;
    tracker.join();
    EXPECT_TRUE (sameBits (tracked, untracked));
}

TEST (Lv2, StateComesBackAndTheFirstBuildsSessionsKeepTheirPlacement)
{
    auto first = hosted::loadLv2();
    ASSERT_NE (first, nullptr);
    first->setStateInformation (nullptr, 0);
    const auto setChunk = chunkOf (std::begin (settings), std::end (settings));

    // A session of the first LV2 build: its chunk alone places the source, as the VST3 with the
    // same settings does.
    const auto firstBuild = firstBuildState (setChunk);
    first->setStateInformation (firstBuild.toRawUTF8(), static_cast<int> (firstBuild.getNumBytesAsUTF8()));
    const auto reopened = renderThroughLv2 (*first);
    const auto expected = renderReopenedVst3();
    ASSERT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.01f);
    EXPECT_TRUE (sameBits (reopened, expected));

    // Saved by this build and restored into another instance: the same sound again.
    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    EXPECT_TRUE (saved.toString().contains (":StateString>")) << saved.toString();
    auto second = hosted::loadLv2();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_TRUE (sameBits (renderThroughLv2 (*second), expected));
}

TEST (Lv2, HostileStateChangesNothing)
{
    auto untouched = hosted::loadLv2();
    auto fresh = hosted::loadLv2();
    ASSERT_NE (untouched, nullptr);
    ASSERT_NE (fresh, nullptr);
    for (const auto& chunk : hosted::hostileChunks (20))
    {
        const auto forged = firstBuildState (chunk);
        fresh->setStateInformation (forged.toRawUTF8(), static_cast<int> (forged.getNumBytesAsUTF8()));
    }
    // A state property of the wrong type, and one that is no base64 at all.
    for (const auto& text : { juce::String ("\"12\"^^<http://www.w3.org/2001/XMLSchema#int>"), juce::String ("\"%%%\"") })
    {
        auto forged = firstBuildState ({});
        forged = forged.upToLastOccurrenceOf (":StateString> ", true, false) + text + "\n\t] .\n";
        fresh->setStateInformation (forged.toRawUTF8(), static_cast<int> (forged.getNumBytesAsUTF8()));
    }
    const auto out = renderThroughLv2 (*fresh);
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    EXPECT_TRUE (sameBits (out, renderThroughLv2 (*untouched)));
}

// What the host sees of Source X: its value, and the gestures around the changes.
struct HostSideLog : juce::AudioProcessorParameter::Listener
{
    juce::StringArray events;
    void parameterValueChanged (int, float) override
    {
        if (! events.contains ("value"))
            events.add ("value");
    }
    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
};

// A real click on the map right of the listener, as the X server delivers it to the window. The
// pointer starts from a corner: --sync waits for it to move, and another test may have left it
// exactly there.
bool clickRightOfTheListener (const juce::Component& editor)
{
    const auto bounds = editor.getScreenBounds();
    juce::ChildProcess click;
    return click.start (juce::StringArray { "xdotool", "mousemove", "0", "0", "mousemove", "--sync",
                                            juce::String (bounds.getX() + bounds.getWidth() * 4 / 5),
                                            juce::String (bounds.getY() + bounds.getHeight() * 11 / 20), "click", "1" })
        && click.waitForProcessToFinish (10000);
}

// JUCE's LV2 host takes what a plug-in's window writes in its next block: runs blocks of silence,
// as the host's engine would, while the messages are pumped, until the condition holds.
template <typename Condition>
bool runBlocksUntil (juce::AudioPluginInstance& instance, Condition&& condition)
{
    juce::AudioBuffer<float> silence (2, 512);
    juce::MidiBuffer midi;
    return testing_support::pumpUntil (
        [&]
        {
            silence.clear();
            instance.processBlock (silence, midi);
            return condition();
        },
        10000);
}

TEST (Lv2, WindowOpensInARealWindowAndItsEditsReachTheHostAsPortChanges)
{
    auto instance = hosted::loadLv2();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return editor->isShowing() && editor->getWidth() >= 360; }, 10000))
        << editor->getWidth() << " x " << editor->getHeight();
    testing_support::pumpMessages (300);

    auto* sourceX = hosted::findByName (*instance, "Source X");
    ASSERT_NE (sourceX, nullptr);
    HostSideLog log;
    sourceX->addListener (&log);

    // The source moves where the map is clicked, which the host hears of as touch, port value,
    // release.
    ASSERT_TRUE (clickRightOfTheListener (*editor));
    EXPECT_TRUE (runBlocksUntil (*instance, [&] { return log.events.contains ("end") && log.events.contains ("value"); }))
        << log.events.joinIntoString (" ");
    // JUCE's host passes the touch on at once and the value with its next block.
    EXPECT_EQ (log.events[0], "begin");
    EXPECT_EQ (log.events.size(), 3) << log.events.joinIntoString (" ");
    EXPECT_GT (sourceX->getValue(), 0.6f) << sourceX->getCurrentValueAsText();

    sourceX->removeListener (&log);
    editor.reset();
    testing_support::pumpMessages (10);
    instance->releaseResources();
}

// How many samples the left channel of a recording lags its right (a source on the right reaches
// the right ear first), over the recording's second half (the first may hold the moment before
// the change took).
int leftEarLag (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr || reader->numChannels != 2 || reader->lengthInSamples < 48000 / 2)
        return 1000;
    juce::AudioBuffer<float> audio (2, static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    const auto* left = audio.getReadPointer (0);
    const auto* right = audio.getReadPointer (1);
    int bestLag = 1000;
    double best = 0.0;
    for (int lag = -60; lag <= 60; ++lag)
    {
        double sum = 0.0;
        for (int i = audio.getNumSamples() / 2; i < audio.getNumSamples() - 100; ++i)
            sum += static_cast<double> (left[i + lag]) * right[i];
        if (sum > best)
            std::tie (best, bestLag) = std::tuple (sum, lag);
    }
    return bestLag;
}

// jalv on JACK's dummy driver, driven from its console as a user types: the control it sets by
// symbol moves the source to the right, and the sound follows.
TEST (Lv2, JalvSetsAControlFromItsConsoleAndTheSoundFollows)
{
    SKIP_WHERE_OUTSIDE_HOSTS_CANNOT_LOAD();
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto run = runTool ({ "sh", juce::String (TESSARAVINE_TESTS_DIR) + "/hosts/jalv-session.sh",
                                lv2Bundle().getParentDirectory().getFullPathName(), folder.getFile().getFullPathName(), "0.5" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto log = folder.getFile().getChildFile ("jalv.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("sourceX = 0.500000")) << log;

    // Straight ahead both ears hear the tone at once; half a metre to the right, the left ear
    // hears it over half a millisecond later.
    EXPECT_NEAR (leftEarLag (folder.getFile().getChildFile ("before.wav")), 0, 3);
    const auto lagAfter = leftEarLag (folder.getFile().getChildFile ("after.wav"));
    EXPECT_GE (lagAfter, 20);
    EXPECT_LE (lagAfter, 45);
    folder.getFile().deleteRecursively();
}

// Headless Ardour 7 on its Dummy backend, noise into the plug-in: every control reads the
// plug-in's default after insert; Source X set to 0.75 and saved reads 0.75 after a reopen, and
// the source sounds from the right.
TEST (Lv2, ArdourReadsSetsAndReopensTheControls)
{
    SKIP_WHERE_OUTSIDE_HOSTS_CANNOT_LOAD();
    juce::TemporaryFile folder;
    const auto session = folder.getFile().getFullPathName();
    const auto scripts = juce::String (TESSARAVINE_TESTS_DIR) + "/hosts/";
    const auto lineOf = [] (const juce::String& output, const juce::String& start)
    {
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith (start + " "))
                return juce::StringArray::fromTokens (line.substring (start.length() + 1), " ", {});
        return juce::StringArray();
    };

    const auto first = runTool ({ "ardour7-lua", scripts + "ardour-insert-and-save.lua", session });
    ASSERT_TRUE (first.output.contains ("\nsaved")) << first.output;
    for (int i = 0; i < 8; ++i)
    {
        const auto& row = testing_support::expectedParameters[i];
        const auto read = lineOf (first.output, "control " + juce::String (i));
        ASSERT_EQ (read.size(), 1) << row.id;
        EXPECT_NEAR (read[0].getFloatValue(), juce::String (row.plainDefault).getFloatValue(), 1.0e-6f) << row.id;
    }
    const auto atDefault = lineOf (first.output, "peaks-at-default");
    ASSERT_EQ (atDefault.size(), 2) << first.output;
    EXPECT_NEAR (atDefault[1].getFloatValue() - atDefault[0].getFloatValue(), 0.0f, 2.0f);

    const auto reopened = runTool ({ "ardour7-lua", scripts + "ardour-reopen.lua", session });
    EXPECT_EQ (lineOf (reopened.output, "control 0"), juce::StringArray ("0.750000")) << reopened.output;
    const auto peaks = lineOf (reopened.output, "peaks-reopened");
    ASSERT_EQ (peaks.size(), 2) << reopened.output;
    EXPECT_GT (peaks[1].getFloatValue() - peaks[0].getFloatValue(), 3.0f) << reopened.output;
    folder.getFile().deleteRecursively();
}

// Ardour, headless, with the VST3 where it looks for it in this test's own home, and an export
// preset of its own float WAV format (so a comparison sees every bit). Ardour notes a bundle it
// has not seen on one run and loads it once the scanner has indexed it; a run that dies before
// noting it leaves a scan it will not take, and the scanner runs again.
struct ArdourHost
{
    const juce::String scripts = juce::String (TESSARAVINE_TESTS_DIR) + "/hosts/";
    const juce::String presetId { "5f0c55a2-6d8e-4c4b-9a57-3d1e2f7b8a61" };

    bool findsTheVst3()
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        const auto installed = home.getChildFile (".vst3/Tessaravine.vst3");
        if (! hosted::bundle().copyDirectoryTo (installed))
            return false;
        const auto preset = home.getChildFile (".config/ardour7/export/tessaravine-tests.preset");
        preset.getParentDirectory().createDirectory();
        preset.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExportPreset id=\"" + presetId
                                + "\" name=\"Tessaravine tests\">\n"
                                  "  <ExportFormat id=\"20b4ab09-6452-4cb3-bd66-b921cdbd2942\"/>\n</ExportPreset>\n");
        for (int attempt = 0; attempt < 6; ++attempt)
        {
            if (runTool ({ "ardour7-lua", scripts + "ardour-discover.lua" }).output.contains ("vst3 Tessaravine"))
                return true;
            runTool ({ "env", "LD_LIBRARY_PATH=/usr/lib/ardour7", "/usr/lib/ardour7/ardour-vst3-scanner", "-q", "-f",
                       installed.getFullPathName() });
        }
        return false;
    }

    // The test's noise, made from the timeline's sample, where Ardour finds scripts.
    // Ready for an automated export: the VST3 where Ardour looks, and the tests' noise generator.
    bool readyToExportAutomation() { return findsTheVst3() && hasTheTestNoise(); }

    bool hasTheTestNoise() const
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/ardour7/scripts");
        return folder.createDirectory() && juce::File (scripts + "tessaravine-test-noise.lua").copyFileTo (folder.getChildFile ("tessaravine-test-noise.lua"));
    }

    // Runs a script that exports into a folder of its own; the export's audio. Ardour 7.3's
    // headless export dies in its own teardown about one run in four, with no plug-in loaded at
    // all (measured here): a run that did not finish is run again.
    juce::AudioBuffer<float> exportWith (const juce::String& script, const juce::StringArray& arguments, const juce::String& name)
    {
        juce::TemporaryFile session, out;
        ToolRun run;
        for (int attempt = 0; attempt < 6 && ! run.output.contains ("\nexported"); ++attempt)
        {
            session.getFile().deleteRecursively();
            out.getFile().deleteRecursively();
            out.getFile().createDirectory();
            juce::StringArray command { "ardour7-lua", scripts + script, session.getFile().getFullPathName(),
                                        out.getFile().getFullPathName(), presetId };
            command.addArray (arguments);
            run = runTool (command);
        }
        EXPECT_TRUE (run.output.contains ("\nexported")) << run.output;
        auto audio = readFloatWav (out.getFile().getChildFile (name + ".wav"));
        session.getFile().deleteRecursively();
        out.getFile().deleteRecursively();
        return audio;
    }
};

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = a.getNumSamples() == b.getNumSamples() ? 0.0f : 1.0f;
    for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return largest;
}

// The same Ardour session with the LV2 on one bus and the VST3 on another, the same noise into
// both: the export holds the same audio from each, to the bit.
TEST (Lv2, ArdourExportsTheSameAudioThroughTheLv2AndTheVst3)
{
    SKIP_WHERE_OUTSIDE_HOSTS_CANNOT_LOAD();
    ArdourHost ardour;
    ASSERT_TRUE (ardour.findsTheVst3());
    const auto exported = ardour.exportWith ("ardour-export.lua", {}, "formats");
    ASSERT_EQ (exported.getNumChannels(), 2);
    EXPECT_GE (exported.getNumSamples(), 48000);
    EXPECT_GT (exported.getMagnitude (0, 0, exported.getNumSamples()), 0.001f);
    EXPECT_EQ (std::memcmp (exported.getReadPointer (0), exported.getReadPointer (1),
                            sizeof (float) * static_cast<size_t> (exported.getNumSamples())),
               0);
}

// An automated session (a ramp and a jump on Source X, a ramp on Source Direction) exported by
// Ardour: a fresh session exports the same file every time, to the bit, in either format. Across
// buffer sizes the difference is measured and printed, with the automation in Ardour's default
// music time and in audio time. In music time Ardour sends a plug-in each block's line ends at the
// nearest tick (1/1920 of a beat: 12.5 samples at 120 bpm), so other buffer sizes get other lines.
// In audio time it sends the drawn line, rounded to floats: the VST3 then differs by no more
// than such a rounding moves the sound.
TEST (Lv2, ArdoursAutomatedExportsRepeatToTheBit)
{
    SKIP_WHERE_OUTSIDE_HOSTS_CANNOT_LOAD();
    ArdourHost ardour;
    ASSERT_TRUE (ardour.readyToExportAutomation());
    for (const juce::String format : { "vst3", "lv2" })
        for (const juce::String time : { "music", "audio" })
        {
            SCOPED_TRACE (format + " in " + time + " time");
            const auto exportAt = [&] (const juce::String& bufferSize) {
                return ardour.exportWith ("ardour-automation-export.lua", { bufferSize, format, time }, "automation");
            };
            const auto first = exportAt ("256");
            ASSERT_EQ (first.getNumChannels(), 2);
            ASSERT_GE (first.getNumSamples(), 96000);
            EXPECT_GT (first.getMagnitude (0, 0, first.getNumSamples()), 0.01f);
            if (time == "music")
                EXPECT_EQ (largestDifference (first, exportAt ("256")), 0.0f);
            for (const juce::String bufferSize : { "64", "1024" })
            {
                const auto difference = largestDifference (first, exportAt (bufferSize));
                std::cout << "[ measured ] Ardour " << format << ", automation in " << time << " time, export at 256 vs "
                          << bufferSize << " samples a cycle: largest difference " << difference << std::endl;
                // One float step of Source X moves this close, loud source by about 4e-5; a step of
                // the parameter heard a few samples early would move it by 2e-4.
                if (format == "vst3" && time == "audio")
                    EXPECT_LT (difference, 5.0e-5f) << bufferSize;
            }
        }
}

// Ardour, automation in audio time: Source X held and then jumping at sample 48,050 exports the
// same file at every buffer size, to the bit, in either format: the jump lands at its sample.
TEST (Lv2, ArdoursExportOfAHeldValueAndAJumpIsTheSameAtEveryBufferSize)
{
    SKIP_WHERE_OUTSIDE_HOSTS_CANNOT_LOAD();
    ArdourHost ardour;
    ASSERT_TRUE (ardour.readyToExportAutomation());
    for (const juce::String format : { "vst3", "lv2" })
    {
        SCOPED_TRACE (format);
        const auto exportAt = [&] (const juce::String& bufferSize) {
            return ardour.exportWith ("ardour-automation-export.lua", { bufferSize, format, "audio", "jump" }, "automation");
        };
        const auto reference = exportAt ("256");
        ASSERT_GE (reference.getNumSamples(), 96000);
        // The jump is heard: the source's level changes there.
        EXPECT_GT (std::abs (reference.getRMSLevel (0, 48050, 2000) - reference.getRMSLevel (0, 46050, 2000)), 0.001f);
        for (const juce::String bufferSize : { "64", "1024" })
            EXPECT_EQ (largestDifference (reference, exportAt (bufferSize)), 0.0f) << bufferSize;
    }
}

// A session of the first LV2 build has no port values: the host shows defaults while the sound
// is the session's, until the window opens and tells the host what the sound has.
TEST (Lv2, OpeningTheWindowShowsTheHostTheValuesOfAFirstBuildSession)
{
    auto instance = hosted::loadLv2();
    ASSERT_NE (instance, nullptr);
    const auto state = firstBuildState (chunkOf (std::begin (settings), std::end (settings)));
    instance->setStateInformation (state.toRawUTF8(), static_cast<int> (state.getNumBytesAsUTF8()));
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> silence (2, 512);
    juce::MidiBuffer midi;
    instance->processBlock (silence, midi);
    EXPECT_EQ (hosted::findByName (*instance, "Mix")->getCurrentValueAsText(), "1");

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    EXPECT_TRUE (runBlocksUntil (*instance, [&] { return hosted::findByName (*instance, "Mix")->getCurrentValueAsText() == "0.9"; }));
    for (const auto& s : settings)
        EXPECT_NEAR (hosted::findByName (*instance, s.name)->getCurrentValueAsText().getFloatValue(),
                     juce::String (s.value).getFloatValue(), 1.0e-4f)
            << s.name;
    editor.reset();
    testing_support::pumpMessages (10);
    instance->releaseResources();
}

// Each run through JUCE's LV2 host, with and without a control that changes every block, with
// the window closed and open: inside the module nothing is allocated and nothing is locked, as in
// the VST3. A changed control reaches the sound without telling a listener.
TEST (Lv2, RunsAllocateNothingAndLockNothingWithTheWindowOpenOrClosed)
{
    if (! ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocation counting is not available in sanitizer builds";

    auto instance = hosted::loadLv2();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    auto* sourceX = hosted::findByName (*instance, "Source X");
    auto* mix = hosted::findByName (*instance, "Mix");
    ASSERT_TRUE (sourceX != nullptr && mix != nullptr);
    const auto input = testSignal();
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);
    const auto runBlocks = [&] (int blocks, bool automate, size_t& allocations, size_t& locks)
    {
        for (int block = 0; block < blocks; ++block)
        {
            if (automate)
            {
                sourceX->setValue (static_cast<float> (block % 100) / 100.0f);
                mix->setValue (static_cast<float> (block % 7) / 7.0f);
            }
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input, c, (block * 512) % (input.getNumSamples() - 512), 512);
            ScopedAllocationCount count;
            ScopedLockCount lockCount;
            instance->processBlock (buffer, midi);
            allocations += count.allocationsInModule();
            locks += lockCount.locksInModule();
        }
    };

    for (const bool windowOpen : { false, true })
    {
        SCOPED_TRACE (windowOpen ? "window open" : "no window");
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        if (windowOpen)
        {
            editor.reset (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (0);
            editor->setVisible (true);
            testing_support::pumpMessages (100);
        }
        size_t ignored = 0;
        runBlocks (50, true, ignored, ignored); // warm-up: first-use allocations of the host

        ScopedAllocationCount::attributeTo ("Tessaravine.lv2/Tessaravine.so");
        ScopedLockCount::attributeTo ("Tessaravine.lv2/Tessaravine.so");
        size_t stillAllocations = 0, stillLocks = 0, automatedAllocations = 0, automatedLocks = 0;
        runBlocks (1000, false, stillAllocations, stillLocks);
        runBlocks (1000, true, automatedAllocations, automatedLocks);
        ScopedAllocationCount::attributeTo (nullptr);
        ScopedLockCount::attributeTo (nullptr);
        std::cout << "[ measured ] " << (windowOpen ? "window open" : "no window")
                  << ", 1000 runs inside the LV2 module: " << stillAllocations << " allocations, " << stillLocks
                  << " locks; 1000 runs with two controls changing: " << automatedAllocations << " allocations, "
                  << automatedLocks << " locks" << std::endl;
        EXPECT_EQ (stillAllocations, 0u);
        EXPECT_EQ (stillLocks, 0u);
        EXPECT_EQ (automatedAllocations, 0u);
        EXPECT_EQ (automatedLocks, 0u);
        if (windowOpen)
        {
            testing_support::pumpMessages (100);
            editor.reset();
            testing_support::pumpMessages (10);
        }
    }
    instance->releaseResources();
}

// Two instances' windows open at once share the host's UI thread as JUCE's message thread: the
// one closed first leaves the other working.
TEST (Lv2, TwoWindowsOpenAtOnceAndTheOneLeftOpenStillWorks)
{
    auto first = hosted::loadLv2();
    auto second = hosted::loadLv2();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // JUCE's LV2 host makes a new instance, and a new view, each time it prepares one: prepared
    // first, the window below stays the instance's.
    second->prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> firstEditor (first->createEditorIfNeeded());
    std::unique_ptr<juce::AudioProcessorEditor> secondEditor (second->createEditorIfNeeded());
    ASSERT_NE (firstEditor, nullptr);
    ASSERT_NE (secondEditor, nullptr);
    for (auto* editor : { firstEditor.get(), secondEditor.get() })
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
    secondEditor->setTopLeftPosition (firstEditor->getRight() + 20, 0);
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return firstEditor->isShowing() && secondEditor->isShowing(); }, 10000));
    testing_support::pumpMessages (200);
    firstEditor.reset();
    testing_support::pumpMessages (200);
    EXPECT_TRUE (secondEditor->isShowing());

    // The remaining window still passes an edit on to its host.
    auto* sourceX = hosted::findByName (*second, "Source X");
    ASSERT_TRUE (clickRightOfTheListener (*secondEditor));
    EXPECT_TRUE (runBlocksUntil (*second, [&] { return sourceX->getValue() > 0.6f; })) << sourceX->getCurrentValueAsText();
    secondEditor.reset();
    testing_support::pumpMessages (10);
    second->releaseResources();
}

// A DAW never starts an export with the same history: K samples of silence before the same input
// leave the output after them as it is without them, to 1e-6 (a far source, which the trim and
// the delays matter most for).
TEST (Lv2, SilenceBeforeTheInputChangesNothingAfterIt)
{
    SKIP_WHERE_OUTSIDE_HOSTS_CANNOT_LOAD();
    const auto input = testSignal();
    const juce::StringArray far { "-c", "sourceX", "-0.8", "-c", "sourceY", "0.6" };
    const auto reference = renderWithLv2apply (input, far);
    ASSERT_GT (reference.getNumSamples(), 0);
    for (const int k : { 1, 7, 100, 4410, 48000 })
    {
        SCOPED_TRACE (k);
        juce::AudioBuffer<float> later (2, input.getNumSamples() + k);
        later.clear();
        for (int c = 0; c < 2; ++c)
            later.copyFrom (c, k, input, c, 0, input.getNumSamples());
        const auto out = renderWithLv2apply (later, far);
        ASSERT_EQ (out.getNumSamples(), later.getNumSamples());
        float largest = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (out.getSample (c, k + i) - reference.getSample (c, i)));
        std::cout << "[ measured ] lv2apply, " << k << " samples of silence first: largest difference " << largest << std::endl;
        EXPECT_LE (largest, 1.0e-6f);
    }
}
