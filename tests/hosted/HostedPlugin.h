#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// Outside hosts (lv2apply, jalv, Ardour and its scanner) cannot load a module built with a
// sanitizer's runtime.
#if TESSARAVINE_SANITIZED
 #define SKIP_WHERE_OUTSIDE_HOSTS_CANNOT_LOAD() GTEST_SKIP() << "outside hosts cannot load a sanitizer build's module"
#else
 #define SKIP_WHERE_OUTSIDE_HOSTS_CANNOT_LOAD() (void) 0
#endif

// The bundle the build just made, loaded through JUCE's VST3 host as a DAW would load it.
namespace hosted
{
// TESSARAVINE_VST3 points the tests at another copy, an installed one for example.
inline juce::File bundle()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("TESSARAVINE_VST3", {});
    return juce::File (chosen.isNotEmpty() ? chosen : juce::String (TESSARAVINE_VST3_BUNDLE));
}

inline juce::File moduleBinary()
{
   #if JUCE_WINDOWS
    return bundle().getChildFile ("Contents/x86_64-win/Tessaravine.vst3");
   #else
    return bundle().getChildFile ("Contents/x86_64-linux/Tessaravine.so");
   #endif
}

inline juce::PluginDescription describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    // JUCE 7's Windows host opens the module inside the bundle, not the bundle folder.
   #if JUCE_WINDOWS
    format.findAllTypesForFile (found, moduleBinary().getFullPathName());
   #else
    format.findAllTypesForFile (found, bundle().getFullPathName());
   #endif
    EXPECT_EQ (found.size(), 1);
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

inline std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describe(), sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// Where the plan puts a position (x, y from -1 to 1) on the screen, in the window at its opening
// size (420 x 520): the map is 372 pixels square from (24, 78), its centre 186 pixels in, a unit
// of the plan 176 pixels.
inline juce::Point<int> mapPointOnScreen (const juce::Component& window, float x, float y)
{
    return window.getScreenPosition()
         + juce::Point<int> (juce::roundToInt (24.0f + 186.0f + x * 176.0f), juce::roundToInt (78.0f + 186.0f - y * 176.0f));
}

// The two formats the plug-in ships in, for the tests that run once per format.
enum class Format
{
    vst3,
    lv2
};

inline std::string nameOf (Format format)
{
    return format == Format::vst3 ? "Vst3" : "Lv2";
}

#if JUCE_PLUGINHOST_LV2
// TESSARAVINE_LV2 points the tests at another copy of the LV2 bundle.
inline juce::File lv2Bundle()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("TESSARAVINE_LV2", {});
    return juce::File (chosen.isNotEmpty() ? chosen : juce::String (TESSARAVINE_LV2_BUNDLE));
}

inline const juce::String lv2Uri { "https://vantolaudio.com/plugins/tessaravine" };

// Through JUCE's LV2 host (lilv underneath), as Linux hosts load it. The format keeps the LV2
// world its instances live in, so one lives as long as the process.
inline std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double sampleRate = 48000.0, int blockSize = 512)
{
    static auto* format = new juce::LV2PluginFormat();
    const auto uris = format->searchPathsForPlugins (juce::FileSearchPath (lv2Bundle().getParentDirectory().getFullPathName()),
                                                     true, false);
    EXPECT_TRUE (uris.contains (lv2Uri)) << uris.joinIntoString (", ");
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, lv2Uri);
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format->createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

inline std::unique_ptr<juce::AudioPluginInstance> load (Format format, double sampleRate = 48000.0, int blockSize = 512)
{
    return format == Format::vst3 ? load (sampleRate, blockSize) : loadLv2 (sampleRate, blockSize);
}

// Prepares an instance with the values `set` gives it in place, as a host opens a project: the
// first block starts there. JUCE's LV2 host makes its instance anew when it prepares, forgetting
// what was set before, so there the values go in after preparing, before the first block.
template <typename Set>
void prepareWith (juce::AudioPluginInstance& instance, Format format, double sampleRate, int blockSize, Set&& set)
{
    if (format == Format::vst3)
        set();
    instance.prepareToPlay (sampleRate, blockSize);
    if (format == Format::lv2)
        set();
}
#endif

// Runs a prepared instance over the input in blocks of blockSize, as a host's audio thread would,
// and returns what came out.
inline juce::AudioBuffer<float> processInBlocks (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                                 int blockSize)
{
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, blockSize);
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, input.getNumSamples() - start);
        block.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, start, n);
        instance.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, block, c, 0, n);
    }
    return output;
}

// Saved-state chunks a damaged or forged project could hold: empty, too short, nested past any
// parser's stack, and `randomOnes` of random bytes.
inline std::vector<juce::MemoryBlock> hostileChunks (int randomOnes)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<PARAMETERS>";
    juce::MemoryOutputStream deepChunk;
    deepChunk.writeInt (0x21324356);
    deepChunk.writeInt (static_cast<int> (deep.size()));
    deepChunk.write (deep.data(), deep.size());
    deepChunk.writeByte (0);

    std::vector<juce::MemoryBlock> chunks { juce::MemoryBlock(), juce::MemoryBlock (8, true), deepChunk.getMemoryBlock() };
    juce::Random random (7);
    for (int round = 0; round < randomOnes; ++round)
    {
        juce::MemoryBlock chunk (static_cast<size_t> (random.nextInt (300)));
        for (size_t i = 0; i < chunk.getSize(); ++i)
            chunk[i] = static_cast<char> (random.nextInt (256));
        chunks.push_back (chunk);
    }
    return chunks;
}

inline juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    return nullptr;
}
} // namespace hosted
