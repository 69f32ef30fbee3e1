// Tessaravine.lv2 as LV2 hosts see it: Debian's lilv tools read its description, and JUCE's own
// LV2 host (lilv underneath) loads it, renders, saves and restores its state and opens its window.
#include "HostedPlugin.h"
#include "support/ExpectedParameters.h"
#include "support/MessagePump.h"

#include <cstdlib>

namespace
{
const juce::String pluginUri ("https://vantolaudio.com/plugins/tessaravine");

juce::File lv2Bundle()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("TESSARAVINE_LV2", {});
    return juce::File (chosen.isNotEmpty() ? chosen : juce::String (TESSARAVINE_LV2_BUNDLE));
}

// The format keeps the LV2 world its instances live in, so it goes with them.
struct Lv2Host
{
    juce::LV2PluginFormat format;

    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int blockSize = 512)
    {
        const auto uris = format.searchPathsForPlugins (juce::FileSearchPath (lv2Bundle().getParentDirectory().getFullPathName()),
                                                        true, false);
        EXPECT_TRUE (uris.contains (pluginUri)) << uris.joinIntoString (", ");
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, pluginUri);
        if (found.isEmpty())
            return nullptr;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], rate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }
};

// Runs one of lilv's command-line tools with LV2_PATH at the built bundle's folder.
juce::String runLilvTool (const juce::StringArray& command)
{
    setenv ("LV2_PATH", lv2Bundle().getParentDirectory().getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess process;
    if (! process.start (command))
        return "could not start " + command[0];
    if (! process.waitForProcessToFinish (30000))
        process.kill();
    return process.readAllProcessOutput();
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

struct Setting
{
    const char* name;
    float realValue;
};
const Setting settings[] = {
    { "Source X", 0.35f }, { "Source Y", -0.2f }, { "Source Direction", 45.0f }, { "Listener Direction", -30.0f },
    { "Surface Blur", 0.8f }, { "Output", -3.0f }, { "Mix", 0.9f },
};

// An LV2 plug-in hears of parameter changes, and tells its host of its own, only while it runs:
// as a host's engine would, run a few blocks.
void runBriefly (juce::AudioPluginInstance& instance)
{
    instance.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> silence (2, 512 * 4);
    silence.clear();
    hosted::processInBlocks (instance, silence, 512);
    testing_support::pumpMessages (50);
}

// Each format's host has its own parameter objects: set them through the text a user would type.
void applySettings (juce::AudioPluginInstance& instance)
{
    for (const auto& s : settings)
    {
        auto* p = hosted::findByName (instance, s.name);
        ASSERT_NE (p, nullptr) << s.name;
        p->setValueNotifyingHost (p->getValueForText (juce::String (s.realValue)));
    }
}
} // namespace

TEST (Lv2, LilvSeesOnePluginWithStereoPortsAndTheEightParameters)
{
    const auto listed = runLilvTool ({ "lv2ls" });
    EXPECT_EQ (juce::StringArray::fromLines (listed.trim()), juce::StringArray (pluginUri)) << listed;

    const auto info = runLilvTool ({ "lv2info", pluginUri });
    EXPECT_TRUE (info.contains ("Name:              Tessaravine")) << info;
    EXPECT_TRUE (info.contains ("Author:            Vantol Audio")) << info;
    for (auto* symbol : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "enabled" })
        EXPECT_TRUE (info.contains ("Symbol:      " + juce::String (symbol))) << symbol;

    // The parameters are LV2 parameters named by their IDs, with the ranges and defaults of the
    // VST3's, as the plug-in's description gives them to every host.
    const auto description = lv2Bundle().getChildFile ("dsp.ttl").loadFileAsString();
    for (const auto& row : testing_support::expectedParameters)
    {
        const auto block = "plug:" + juce::String (row.id) + "\n\ta lv2:Parameter ;\n\trdfs:label \"" + row.name
                         + "\" ;\n\trdfs:range atom:Float ;\n\tlv2:default " + row.plainDefault + " ;\n\tlv2:minimum "
                         + row.minimum + " ;\n\tlv2:maximum " + row.maximum;
        EXPECT_TRUE (description.contains (block)) << row.id;
    }

    const auto validation = runLilvTool ({ "lv2_validate", lv2Bundle().getChildFile ("manifest.ttl").getFullPathName(),
                                           lv2Bundle().getChildFile ("dsp.ttl").getFullPathName(),
                                           lv2Bundle().getChildFile ("ui.ttl").getFullPathName() });
    // The LV2 schema check finds fault only with what JUCE 7.0.5's generator writes for every
    // plug-in (doap fields on a plug-in it does not type as a doap:Project, the UI's extension
    // data, port properties on its bypass parameter, its program number in the preset): those
    // eight are known; anything else is ours.
    const juce::StringArray known { "Subject not in domain <http://usefulinc.com/ns/doap#Project>|" + pluginUri,
                                    "Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>|",
                                    "Object not in range <http://lv2plug.in/ns/lv2core#Feature>|",
                                    "Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|" + pluginUri + ":bypass",
                                    "Use of undefined property|",
                                    "Property <" + pluginUri + ":Program> has no label|" };
    const auto lines = juce::StringArray::fromLines (validation);
    int errors = 0;
    for (int i = 0; i < lines.size(); ++i)
    {
        if (! lines[i].startsWith ("error: "))
            continue;
        ++errors;
        const auto what = lines[i].fromFirstOccurrenceOf ("error: ", false, false);
        const auto subject = lines[i + 1].trim();
        bool isKnown = false;
        for (const auto& k : known)
            isKnown = isKnown
                   || (what == k.upToFirstOccurrenceOf ("|", false, false)
                       && (k.endsWith ("|") || subject == k.fromFirstOccurrenceOf ("|", false, false)));
        EXPECT_TRUE (isKnown) << lines[i] << " / " << subject;
    }
    EXPECT_LE (errors, 8) << validation;
}

TEST (Lv2, RendersWhatTheVst3Renders)
{
    const auto input = testSignal();

    Lv2Host host;
    auto lv2 = host.load();
    ASSERT_NE (lv2, nullptr);
    auto vst3 = hosted::load();
    ASSERT_NE (vst3, nullptr);

    std::vector<juce::AudioBuffer<float>> outputs;
    for (auto* instance : { lv2.get(), vst3.get() })
    {
        instance->prepareToPlay (48000.0, 512);
        applySettings (*instance);
        outputs.push_back (hosted::processInBlocks (*instance, input, 512));
        instance->releaseResources();
    }

    ASSERT_GT (outputs[1].getMagnitude (0, outputs[1].getNumSamples()), 0.01f);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (outputs[0].getReadPointer (c), outputs[1].getReadPointer (c),
                                sizeof (float) * static_cast<size_t> (input.getNumSamples())),
                   0)
            << "channel " << c;
}

TEST (Lv2, StateComesBackAndHostileStateChangesNothing)
{
    Lv2Host host;
    auto first = host.load();
    ASSERT_NE (first, nullptr);
    applySettings (*first);
    runBriefly (*first);
    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    const auto savedText = saved.toString();

    auto second = host.load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    runBriefly (*second);
    for (const auto& s : settings)
        EXPECT_EQ (hosted::findByName (*second, s.name)->getCurrentValueAsText(),
                   hosted::findByName (*first, s.name)->getCurrentValueAsText())
            << s.name;

    // The plug-in's chunk travels as one string property of the LV2 state: put hostile chunks
    // in its place, as a damaged or forged session would.
    const auto chunkStart = savedText.indexOf ("StateString>");
    ASSERT_GE (chunkStart, 0) << savedText;
    const auto literalStart = savedText.indexOfChar (chunkStart, '"');
    const auto literalEnd = savedText.indexOfChar (literalStart + 1, '"');
    ASSERT_GT (literalEnd, literalStart) << savedText;

    const auto chunks = hosted::hostileChunks (20);

    auto fresh = host.load();
    ASSERT_NE (fresh, nullptr);
    juce::StringArray defaults;
    for (auto* p : fresh->getParameters())
        defaults.add (p->getCurrentValueAsText());
    for (const auto& chunk : chunks)
    {
        const auto forged = savedText.substring (0, literalStart + 1) + chunk.toBase64Encoding() + savedText.substring (literalEnd);
        fresh->setStateInformation (forged.toRawUTF8(), static_cast<int> (forged.getNumBytesAsUTF8()));
    }
    runBriefly (*fresh);
    for (int i = 0; i < defaults.size(); ++i)
        EXPECT_EQ (fresh->getParameters()[i]->getCurrentValueAsText(), defaults[i]) << fresh->getParameters()[i]->getName (100);

    const auto out = hosted::processInBlocks (*fresh, testSignal(), 512);
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    fresh->releaseResources();

    // The same way in, a good chunk (the one the VST3 saves) is taken: the forging reaches the
    // plug-in, and a project moved between the formats keeps its settings.
    juce::XmlElement parameters ("PARAMETERS");
    auto* mix = parameters.createNewChildElement ("PARAM");
    mix->setAttribute ("id", "mix");
    mix->setAttribute ("value", 0.3);
    juce::MemoryBlock goodChunk;
    juce::AudioProcessor::copyXmlToBinary (parameters, goodChunk);
    const auto good = savedText.substring (0, literalStart + 1) + goodChunk.toBase64Encoding() + savedText.substring (literalEnd);
    auto moved = host.load();
    ASSERT_NE (moved, nullptr);
    moved->setStateInformation (good.toRawUTF8(), static_cast<int> (good.getNumBytesAsUTF8()));
    runBriefly (*moved);
    EXPECT_EQ (hosted::findByName (*moved, "Mix")->getCurrentValueAsText(), "0.3");
    EXPECT_EQ (hosted::findByName (*moved, "Source Y")->getCurrentValueAsText(), "0.12");
}

TEST (Lv2, WindowOpensAndClosesInARealWindow)
{
    Lv2Host host;
    auto instance = host.load();
    ASSERT_NE (instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return editor->isShowing() && editor->getWidth() >= 360; }, 10000))
        << editor->getWidth() << " x " << editor->getHeight();
    testing_support::pumpMessages (100);
    editor.reset();
    testing_support::pumpMessages (10);
}
