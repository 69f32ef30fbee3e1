// What differs on the users' platform: the same render as the Linux build, and the preset file
// in the Windows per-user roaming application-data folder.
#include "hosted/HostedPlugin.h"

#include "services/presets/PresetLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace tessaravine;

namespace
{
juce::AudioBuffer<float> readWav (const juce::File& file, double& sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

using Placement = std::vector<std::pair<const char*, const char*>>;

// The values the Linux references were rendered with, as the render tool's command line and
// automation file give them.
const Placement parityPlacement {
    { "Source X", "0.35" },         { "Source Y", "-0.2" },  { "Source Direction", "45" },
    { "Listener Direction", "-30" }, { "Surface Blur", "0.8" }, { "Output", "-3" },
    { "Mix", "0.9" },
};
// From the second block on, the source glides towards here (the automation the moving reference had).
const Placement parityMove {
    { "Source X", "0.6" }, { "Source Y", "0.7" }, { "Source Direction", "-150" }, { "Listener Direction", "80" },
    { "Surface Blur", "0.2" },
};
constexpr int parityBlockSize = 512;

void setPlacement (juce::AudioPluginInstance& instance, const Placement& placement)
{
    for (const auto& [name, text] : placement)
    {
        auto* param = hosted::findByName (instance, name);
        ASSERT_NE (param, nullptr) << name;
        param->setValueNotifyingHost (param->getValueForText (text));
    }
}

// Renders the impulse as the render tool does: the placement, then from the second block on the
// move, if there is one.
juce::AudioBuffer<float> renderImpulse (const juce::AudioBuffer<float>& impulse, double rate, const Placement& move)
{
    auto instance = hosted::load (rate, parityBlockSize);
    if (instance == nullptr)
        return {};
    setPlacement (*instance, parityPlacement);
    instance->prepareToPlay (rate, parityBlockSize);

    const int length = impulse.getNumSamples();
    juce::AudioBuffer<float> first (impulse.getNumChannels(), parityBlockSize), rest (impulse.getNumChannels(), length - parityBlockSize);
    for (int c = 0; c < impulse.getNumChannels(); ++c)
    {
        first.copyFrom (c, 0, impulse, c, 0, parityBlockSize);
        rest.copyFrom (c, 0, impulse, c, parityBlockSize, length - parityBlockSize);
    }
    const auto firstOut = hosted::processInBlocks (*instance, first, parityBlockSize);
    setPlacement (*instance, move);
    const auto restOut = hosted::processInBlocks (*instance, rest, parityBlockSize);
    instance->releaseResources();

    juce::AudioBuffer<float> rendered (2, length);
    for (int c = 0; c < 2; ++c)
    {
        rendered.copyFrom (c, 0, firstOut, c, 0, parityBlockSize);
        rendered.copyFrom (c, parityBlockSize, restOut, c, 0, length - parityBlockSize);
    }
    return rendered;
}
} // namespace

TEST (WindowsBuild, AnImpulseRendersAsOnLinux)
{
    struct Case
    {
        const char* name;
        const char* reference;
        Placement move;
    };
    const Case cases[] = { { "settled", TESSARAVINE_PARITY_REFERENCE, {} },
                           { "moving", TESSARAVINE_PARITY_MOVING_REFERENCE, parityMove } };

    const juce::File input (TESSARAVINE_PARITY_INPUT);
    ASSERT_TRUE (input.existsAsFile()) << input.getFullPathName();
    double inputRate = 0.0;
    const auto impulse = readWav (input, inputRate);
    ASSERT_EQ (inputRate, 48000.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::File reference (c.reference);
        ASSERT_TRUE (reference.existsAsFile()) << reference.getFullPathName();
        double referenceRate = 0.0;
        const auto expected = readWav (reference, referenceRate);
        ASSERT_EQ (expected.getNumChannels(), 2);
        ASSERT_EQ (expected.getNumSamples(), impulse.getNumSamples());

        const auto rendered = renderImpulse (impulse, inputRate, c.move);
        ASSERT_EQ (rendered.getNumSamples(), expected.getNumSamples());

        float largestDifference = 0.0f, peak = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < expected.getNumSamples(); ++i)
            {
                const auto want = expected.getSample (channel, i);
                largestDifference = std::max (largestDifference, std::abs (rendered.getSample (channel, i) - want));
                peak = std::max (peak, std::abs (want));
            }

        EXPECT_GT (peak, 0.01f) << "the reference is silent";
        // The placement model's functions are our own, the same on both; the gains and the shelf
        // still take the C library's, which may round differently.
        EXPECT_LT (largestDifference, 1.0e-5f);
        std::cout << c.name << ": largest difference from the Linux render: " << largestDifference << "\n";
    }
}

TEST (WindowsBuild, PresetsLiveInTheRoamingApplicationData)
{
    const auto appData = juce::SystemStats::getEnvironmentVariable ("APPDATA", {});
    ASSERT_TRUE (appData.isNotEmpty());
    const auto file = getPresetFile();
    EXPECT_EQ (file, juce::File (appData).getChildFile ("Vantol Audio\\Tessaravine\\UserPresets.xml"));

    // The Wine prefix the test command made for this run is the user's home here.
    const auto prefix = juce::SystemStats::getEnvironmentVariable ("TESSARAVINE_WINE_PREFIX", {});
    ASSERT_TRUE (prefix.isNotEmpty());
    ASSERT_FALSE (file.exists()) << "the prefix is not fresh";

    PresetFileContents contents;
    juce::ValueTree state ("Preset");
    state.setProperty ("name", "Left Wall", nullptr).setProperty ("sourceX", -0.75, nullptr);
    contents.presets.push_back ({ "Left Wall", state });
    contents.currentPresetName = "Left Wall";
    ASSERT_TRUE (writePresetFile (file, contents));

    const auto readBack = readPresetFile (file);
    ASSERT_EQ (readBack.presets.size(), 1u);
    EXPECT_EQ (readBack.presets[0].name, "Left Wall");
    EXPECT_EQ (readBack.currentPresetName, "Left Wall");
    EXPECT_DOUBLE_EQ (static_cast<double> (readBack.presets[0].state["sourceX"]), -0.75);

    // Seen from the Linux side: inside the prefix, under the user's roaming folder.
    const auto user = juce::SystemStats::getEnvironmentVariable ("USERNAME", {});
    const juce::File unixSide ("Z:" + prefix + "/drive_c/users/" + user
                               + "/AppData/Roaming/Vantol Audio/Tessaravine/UserPresets.xml");
    EXPECT_TRUE (unixSide.existsAsFile()) << unixSide.getFullPathName();
    file.getParentDirectory().getParentDirectory().deleteRecursively();
}
