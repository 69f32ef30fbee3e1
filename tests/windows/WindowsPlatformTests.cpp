// What differs on the users' platform: the same render as the Linux build, and the preset file
// in the Windows per-user roaming application-data folder.
#include "hosted/HostedPlugin.h"

#include "editor/PresetLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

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

// The values the Linux reference was rendered with, as the render tool's command line gives them.
const std::pair<const char*, const char*> parityPlacement[] = {
    { "Source X", "0.35" },         { "Source Y", "-0.2" },  { "Source Direction", "45" },
    { "Listener Direction", "-30" }, { "Surface Blur", "0.8" }, { "Output", "-3" },
    { "Mix", "0.9" },
};
constexpr int parityBlockSize = 512;
} // namespace

TEST (WindowsBuild, AnImpulseRendersAsOnLinux)
{
    const juce::File input (TESSARAVINE_PARITY_INPUT), reference (TESSARAVINE_PARITY_REFERENCE);
    ASSERT_TRUE (input.existsAsFile()) << input.getFullPathName();
    ASSERT_TRUE (reference.existsAsFile()) << reference.getFullPathName();

    double inputRate = 0.0, referenceRate = 0.0;
    const auto impulse = readWav (input, inputRate);
    const auto expected = readWav (reference, referenceRate);
    ASSERT_EQ (inputRate, 48000.0);
    ASSERT_EQ (expected.getNumChannels(), 2);
    ASSERT_EQ (expected.getNumSamples(), impulse.getNumSamples());

    auto instance = hosted::load (inputRate, parityBlockSize);
    ASSERT_NE (instance, nullptr);
    for (const auto& [name, text] : parityPlacement)
    {
        auto* param = hosted::findByName (*instance, name);
        ASSERT_NE (param, nullptr) << name;
        param->setValueNotifyingHost (param->getValueForText (text));
    }
    instance->prepareToPlay (inputRate, parityBlockSize);

    const auto rendered = hosted::processInBlocks (*instance, impulse, parityBlockSize);
    instance->releaseResources();

    float largestDifference = 0.0f, peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
        {
            const auto want = expected.getSample (c, i);
            largestDifference = std::max (largestDifference, std::abs (rendered.getSample (c, i) - want));
            peak = std::max (peak, std::abs (want));
        }

    EXPECT_GT (peak, 0.01f) << "the reference is silent";
    // Bit-identical so far, but the two C libraries may round a transcendental differently.
    EXPECT_LT (largestDifference, 1.0e-5f);
    std::cout << "largest difference from the Linux render: " << largestDifference << "\n";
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
