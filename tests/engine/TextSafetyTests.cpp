// Text from outside is screened before JUCE decodes it: strict UTF-8, and XML that JUCE's parser
// can take safely.
#include "engine/TextSafety.h"

#include <gtest/gtest.h>

#include <string>

using namespace tessaravine;

TEST (TextSafety, StrictUtf8)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool valid;
    };
    // The overlong forms would both decode to 0x2F, a plain slash, which has to be written as one
    // byte. The surrogate is U+D800, and the last case is U+110000, one past the end of Unicode.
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
    // The size is passed along, so a sequence cut off at the end must be noticed from the size
    // alone.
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
    // A declaration is accepted only at the front, where a byte order mark and a blank may precede
    // it; any other processing instruction is refused. Two hundred open elements are already too
    // deep, and bytes that are not UTF-8 fail here as well.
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

}
