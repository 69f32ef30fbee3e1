// Text from outside is screened before JUCE decodes it wherever it enters: a host's state, a preset
// file, the product feed. These inputs made JUCE's parsing hang or read past the end of its buffer
// (found by the fuzzers, kept in fuzz/corpus as regressions).
#include "services/presets/PresetLibrary.h"
#include "services/update/UpdateCheck.h"
#include "support/ProcessorFixtures.h"

using namespace tessaravine;

using namespace testing_support;

namespace
{
juce::MemoryBlock corpusFile (const char* relativePath)
{
    juce::MemoryBlock bytes;
    juce::File (TESSARAVINE_FUZZ_CORPUS).getChildFile (relativePath).loadFileAsData (bytes);
    return bytes;
}
} // namespace

TEST (TextSafety, FuzzFindingsAreIgnored)
{
    // A processing instruction followed by text inside an element: JUCE's parser never returns.
    for (auto* path : { "state/regression-hang-processing-instruction.bin" })
    {
        const auto chunk = corpusFile (path);
        TessaravineAudioProcessor processor;
        const auto before = allValues (processor);
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (allValues (processor), before) << path;
    }
    {
        const auto hanging = corpusFile ("preset/regression-hang-processing-instruction.xml");
        juce::TemporaryFile file (".xml");
        file.getFile().replaceWithData (hanging.getData(), hanging.getSize());
        EXPECT_TRUE (readPresetFile (file.getFile()).presets.empty());
    }

    const auto state = corpusFile ("state/regression-utf8-overread.bin");
    ASSERT_GT (state.getSize(), 8u);
    TessaravineAudioProcessor processor;
    setReal (processor, "mix", 0.25f);
    const auto before = allValues (processor);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (allValues (processor), before);

    const auto preset = corpusFile ("preset/regression-utf8-overread.xml");
    ASSERT_GT (preset.getSize(), 0u);
    juce::TemporaryFile file (".xml");
    file.getFile().replaceWithData (preset.getData(), preset.getSize());
    EXPECT_TRUE (readPresetFile (file.getFile()).presets.empty());

    const auto feed = corpusFile ("feed/regression-utf8-overread.json");
    ASSERT_GT (feed.getSize(), 0u);
    EXPECT_FALSE (feedText (feed.getData(), feed.getSize()).has_value());
}
