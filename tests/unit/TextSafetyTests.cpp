// Text from outside is screened before JUCE decodes it: these inputs made JUCE's UTF-8 decoding
// read past the end of its buffer (found by the fuzzers, kept in fuzz/corpus as regressions).
#include "editor/PresetLibrary.h"
#include "editor/UpdateCheck.h"
#include "plugin/TextSafety.h"
#include "support/ProcessorFixtures.h"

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

TEST (TextSafety, StrictUtf8)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        { "ascii", "PARAMETERS", true },
        { "two-byte", "\xc3\xa9", true },
        { "three-byte", "\xe2\x82\xac", true },
        { "four-byte", "\xf0\x9f\x8e\xa7", true },
        { "empty", "", true },
        { "0xff", "a\xff", false },
        { "lone continuation", "\x80", false },
        { "truncated at the end", "abc\xe2\x82", false },
        { "lead without continuation", "\xc3(", false },
        { "overlong slash", "\xc0\xaf", false },
        { "overlong three-byte", "\xe0\x80\xaf", false },
        { "surrogate", "\xed\xa0\x80", false },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TextSafety::isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << c.what;
}

TEST (TextSafety, FuzzFindingsAreIgnored)
{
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
