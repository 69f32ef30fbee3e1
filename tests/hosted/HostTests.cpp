// Loads Tessaravine.vst3 through JUCE's VST3 host: the path a DAW takes from scanning to
// automation, project save and project reload.
#include "HostedPlugin.h"
#include "support/ExpectedParameters.h"

namespace
{
// The same randomStart gives the same samples on each run. The left channel is filled whole before
// the right, so the two differ, and values lie from -0.5 up to but not including 0.5.
juce::AudioBuffer<float> noise (int samples, juce::int64 randomStart)
{
    juce::Random random (randomStart);
    juce::AudioBuffer<float> buffer (2, samples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    return buffer;
}

// What JUCE's host hands back to a VST3 plug-in on project load: the component's and the
// controller's chunks, each exactly as given here.
juce::MemoryBlock projectWithChunk (const juce::MemoryBlock& chunk)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    state.createNewChildElement ("IEditController")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock project;
    // Adds the binary header that JUCE's host looks for when it reads a project, so only the inner
    // chunks are foreign and the host still unpacks and delivers them.
    juce::AudioProcessor::copyXmlToBinary (state, project);
    return project;
}

// Compares bit for bit, from the first sample of a single block, so even a short fade into bypass
// would fail. The instance must already be prepared for blocks of at least 512.
bool passesDry (juce::AudioPluginInstance& instance)
{
    auto buffer = noise (512, 99);
    // Copied first because processBlock overwrites its buffer in place.
    const auto input = buffer;
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c), 512 * sizeof (float)) != 0)
            return false;
    return true;
}
} // namespace

TEST (Host, ScanFindsOneEffectWithItsIdentity)
{
    // describe() itself checks that the scan finds exactly one type. If it finds none, it returns
    // an empty description and the checks below fail as well.
    const auto d = hosted::describe();
    EXPECT_EQ (d.name, "Tessaravine");
    EXPECT_EQ (d.manufacturerName, "Vantol Audio");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (Host, ListsEightParametersThenTheWrappersBypass)
{
    auto instance = hosted::load();
    ASSERT_NE (instance, nullptr);

    const auto& params = instance->getParameters();
    // Asserted rather than expected, because the code below indexes entries 0 to 8.
    ASSERT_EQ (params.size(), 9);
    for (int i = 0; i < 8; ++i)
    {
        const auto& row = testing_support::expectedParameters[i];
        SCOPED_TRACE (row.name);
        EXPECT_EQ (params[i]->getName (100), row.name);
        EXPECT_EQ (params[i]->getCurrentValueAsText(), row.defaultText);
        EXPECT_EQ (params[i]->getLabel(), row.label);
        EXPECT_TRUE (params[i]->isAutomatable());
    }

    auto* hostBypass = instance->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    EXPECT_EQ (hostBypass, params[8]);
    EXPECT_EQ (hostBypass->getName (100), "Bypass");
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_GT (instance->getTailLengthSeconds(), 0.1); // a far source and the chain's ring-down
}

TEST (Host, StateSurvivesAProjectSaveAndReload)
{
    auto first = hosted::load();
    ASSERT_NE (first, nullptr);
    juce::Random random (42);
    for (auto* param : first->getParameters())
        param->setValueNotifyingHost (random.nextFloat());
    // The loop above gave this parameter a random value too; setting it again makes sure the save
    // holds a bypass that is on.
    first->getBypassParameter()->setValueNotifyingHost (1.0f);

    juce::MemoryBlock saved;
    first->getStateInformation (saved);

    auto second = hosted::load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (second->getParameters()[i]->getCurrentValueAsText(), first->getParameters()[i]->getCurrentValueAsText())
            << first->getParameters()[i]->getName (100);

    // Text can round away small differences, so a second save must also match the first byte for
    // byte.
    juce::MemoryBlock resaved;
    second->getStateInformation (resaved);
    EXPECT_EQ (resaved, saved);
}

TEST (Host, HostBypassAndPluginBypassAreIndependent)
{
    auto instance = hosted::load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    auto* hostBypass = instance->getBypassParameter();
    // Both parameters are named "Bypass". findByName returns the first match, and the wrapper's
    // comes last in the list, at index 8, so this finds the plug-in's own.
    auto* pluginBypass = hosted::findByName (*instance, "Bypass");
    ASSERT_NE (pluginBypass, nullptr);
    ASSERT_NE (pluginBypass, hostBypass);

    hostBypass->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (passesDry (*instance));
    EXPECT_EQ (pluginBypass->getValue(), 0.0f);

    pluginBypass->setValueNotifyingHost (1.0f);
    // No block runs between the two changes, so the next one meets the swap at once and must be
    // dry from its first sample.
    hostBypass->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (passesDry (*instance));
    EXPECT_EQ (pluginBypass->getValue(), 1.0f);

    pluginBypass->setValueNotifyingHost (0.0f);
    EXPECT_EQ (hostBypass->getValue(), 0.0f);
    instance->releaseResources();
}

TEST (Host, ForeignChunksLeaveEveryParameterAsItWas)
{
    auto instance = hosted::load();
    ASSERT_NE (instance, nullptr);
    // A chunk that put parameters back to their defaults would show wherever the default reads
    // differently from 0.3.
    for (auto* param : instance->getParameters())
        param->setValueNotifyingHost (0.3f);

    juce::StringArray before;
    for (auto* param : instance->getParameters())
        before.add (param->getCurrentValueAsText());

    // 203 chunks: three fixed ones and 200 random ones, which are the same on each run because
    // their seed is fixed.
    const auto chunks = hosted::hostileChunks (200);

    // The chunks go into one instance with no reset between them, so lasting changes would add up
    // until the check at the end.
    for (const auto& chunk : chunks)
    {
        const auto project = projectWithChunk (chunk);
        instance->setStateInformation (project.getData(), static_cast<int> (project.getSize()));
    }

    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ (instance->getParameters()[i]->getCurrentValueAsText(), before[i]);
}
