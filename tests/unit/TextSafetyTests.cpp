// Text from outside is screened before JUCE decodes it: these inputs made JUCE's UTF-8 decoding
// read past the end of its buffer (found by the fuzzers, kept in fuzz/corpus as regressions).
#include "services/presets/PresetLibrary.h"
#include "services/update/UpdateCheck.h"
#include "engine/TextSafety.h"
#include "support/ProcessorFixtures.h"

using namespace tessaravine;

using namespace testing_support;

namespace
{
// The result of loading is not reported: a file that cannot be read gives an empty block. A test
// that depends on the real bytes has to check the size itself.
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
    // The refused rows sit at the edges of the encoding. C0 AF and E0 80 AF both spell the slash,
    // 0x2F, in more bytes than it needs; ED A0 80 is U+D800, the first surrogate; F4 90 80 80 is
    // U+110000, one past the last code point. E2 82 lacks its third byte exactly where the buffer
    // ends.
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

TEST (TextSafety, XmlThatJuceCannotParseSafely)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool safe;
    };
    // Well-formed XML can still be refused: a document type or a processing instruction inside an
    // element is enough. One declaration at the start is fine, even after a byte order mark and a
    // blank. The deep row is 200 unclosed tags, built by a lambda that is called on the spot.
    const Case cases[] = {
        { "our state", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS><PARAM id=\"mix\" value=\"1\"/></PARAMETERS>", true },
        { "declaration after a BOM and a blank", "\xef\xbb\xbf <?xml version=\"1.0\"?><A/>", true },
        { "a comment", "<A><!-- fine --><B/></A>", true },
        { "a processing instruction inside", "<A><?x y?>text</A>", false },
        { "a second declaration", "<?xml version=\"1.0\"?><A><?xml version=\"1.0\"?></A>", false },
        { "a document type", "<!DOCTYPE A><A/>", false },
        { "deep", [] { std::string t; for (int i = 0; i < 200; ++i) t += "<A>"; return t; }(), false },
        { "invalid UTF-8", "<A b=\"\xff\"/>", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TextSafety::isSafeXml (c.text.data(), c.text.size()), c.safe) << c.what;

    // The number is too large for a 64-bit integer and must give no version. The check is on the
    // optional being empty, not on the string inside it.
    EXPECT_FALSE (latestVersionInFeed ("{\"products\": {\"tessaravine\": {\"latest_version\": 44444444444444444444}}}"));
}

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
        // readPresetFile needs a file, so the bytes go into a temporary one, which JUCE deletes
        // when the object leaves scope.
        const auto hanging = corpusFile ("preset/regression-hang-processing-instruction.xml");
        juce::TemporaryFile file (".xml");
        file.getFile().replaceWithData (hanging.getData(), hanging.getSize());
        EXPECT_TRUE (readPresetFile (file.getFile()).presets.empty());
    }

    const auto state = corpusFile ("state/regression-utf8-overread.bin");
    // More than marker and length must be there. With an empty block the unchanged values below
    // would prove nothing.
    ASSERT_GT (state.getSize(), 8u);
    TessaravineAudioProcessor processor;
    // mix leaves its default of 1.0 so that a chunk which reset the parameters would be noticed.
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
    // The feed is turned down while it is still raw bytes, so no text comes out to be parsed.
    EXPECT_FALSE (feedText (feed.getData(), feed.getSize()).has_value());
}
