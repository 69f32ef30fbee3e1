// Opens the built module with the platform's loader and walks its class factory through the
// VST3 SDK interfaces, exactly as a host does before it creates anything.
#include "HostedPlugin.h"
#include "harness/RawVst3Host.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <array>

using namespace Steinberg;

namespace
{
using Words = std::array<uint32, 4>;

// Packs four characters into a word, first character highest: "VNTL" gives 0x564E544C. The array
// reference admits only five-char arrays, four plus the terminator, and the uint8 casts stop a
// negative char from sign-extending over the higher bytes.
constexpr uint32 fourCC (const char (&c)[5])
{
    return (uint32 (uint8 (c[0])) << 24) | (uint32 (uint8 (c[1])) << 16) | (uint32 (uint8 (c[2])) << 8) | uint8 (c[3]);
}

// A TUID as the SDK lays it out on this platform, read back as its four 32-bit words.
Words wordsOf (const TUID id)
{
    const auto* b = reinterpret_cast<const uint8*> (id);
    const auto be = [b] (int i) { return (uint32 (b[i]) << 24) | (uint32 (b[i + 1]) << 16) | (uint32 (b[i + 2]) << 8) | b[i + 3]; };
    const auto le = [b] (int i) { return (uint32 (b[i + 3]) << 24) | (uint32 (b[i + 2]) << 16) | (uint32 (b[i + 1]) << 8) | b[i]; };
   #if COM_COMPATIBLE
    const auto le16 = [b] (int i) { return uint32 (b[i + 1]) << 8 | b[i]; };
    // The COM layout stores one little-endian 32-bit field, two little-endian 16-bit fields, then
    // eight bytes in order. Bytes 4 to 7 holding 82 91 EB FA therefore read as 0x9182 and 0xFAEB,
    // which join to 0x9182FAEB.
    return { le (0), (le16 (4) << 16) | le16 (6), be (8), be (12) };
   #else
    // This branch has no use for le, so the call keeps the compiler from warning about it.
    juce::ignoreUnused (le);
    return { be (0), be (4), be (8), be (12) };
   #endif
}

// The same words in the Windows (COM) byte order, as the Windows host receives them.
std::string windowsBytes (const Words& w)
{
    // Built by shifts alone, so the result is the same on every platform. Word 1 is written as two
    // swapped halves: 0x9182FAEB becomes 82 91 EB FA.
    const uint8 bytes[16] = { uint8 (w[0]),       uint8 (w[0] >> 8),  uint8 (w[0] >> 16), uint8 (w[0] >> 24),
                              uint8 (w[1] >> 16), uint8 (w[1] >> 24), uint8 (w[1]),       uint8 (w[1] >> 8),
                              uint8 (w[2] >> 24), uint8 (w[2] >> 16), uint8 (w[2] >> 8),  uint8 (w[2]),
                              uint8 (w[3] >> 24), uint8 (w[3] >> 16), uint8 (w[3] >> 8),  uint8 (w[3]) };
    // A group size of 1 puts a space between bytes, and upper case matches the spelling in the
    // table.
    return juce::String::toHexString (bytes, 16, 1).toUpperCase().toStdString();
}

// The platform layout of the same words, as the SDK's INLINE_UID would build it here.
Words roundTripThroughSdkLayout (const Words& w)
{
    // INLINE_UID picks its byte order by platform and wordsOf undoes the same order, so the words
    // must come back unchanged.
    const TUID id = INLINE_UID (w[0], w[1], w[2], w[3]);
    return wordsOf (id);
}

struct ExpectedClass
{
    const char* category;
    Words words;
    const char* windowsId;
};

// The order matters: the factory test compares entry i with the factory's class i. The two IDs
// differ only in their second word.
const ExpectedClass expectedClasses[] = {
    { "Audio Module Class",
      { 0xABCDEF01, 0x9182FAEB, fourCC ("VNTL"), fourCC ("TSRV") },
      "01 EF CD AB 82 91 EB FA 56 4E 54 4C 54 53 52 56" },
    { "Component Controller Class",
      { 0xABCDEF01, 0x1234ABCD, fourCC ("VNTL"), fourCC ("TSRV") },
      "01 EF CD AB 34 12 CD AB 56 4E 54 4C 54 53 52 56" },
};

std::string fromUtf16 (const char16* s)
{
    // The SDK and JUCE name their 16-bit character types differently, hence the cast; the text
    // must be null-terminated.
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s)))
        .toStdString();
}

} // namespace

TEST (Factory, ClassIdWordsAndWindowsBytesAgree)
{
    for (const auto& c : expectedClasses)
    {
        EXPECT_EQ (windowsBytes (c.words), c.windowsId);
        EXPECT_EQ (roundTripThroughSdkLayout (c.words), c.words);
    }
}

TEST (Factory, ReportsVendorFlagsAndTwoClassesInOrder)
{
    rawvst3::Module module (hosted::moduleBinary().getFullPathName().toStdString());
    ASSERT_TRUE (module.isOpen());
    ASSERT_TRUE (module.wasEntered());
    ASSERT_NE (module.factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Vantol Audio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
    // Pins the number as well as the name: kUnicode is 1 << 4.
    EXPECT_EQ (info.flags, 16);

    // Fatal on mismatch, because the loop below indexes both the factory and the two-entry table
    // with 0 and 1.
    ASSERT_EQ (module.factory->countClasses(), 2);

    // FUnknownPtr asks the factory for the newer interface and stays null if it is refused.
    // Declared after module, both pointers release their references before it is destroyed.
    FUnknownPtr<IPluginFactory2> factory2 (module.factory);
    FUnknownPtr<IPluginFactory3> factory3 (module.factory);
    ASSERT_TRUE (factory2);
    ASSERT_TRUE (factory3);

    for (int32 i = 0; i < 2; ++i)
    {
        const auto& expected = expectedClasses[i];
        SCOPED_TRACE (expected.category);

        PClassInfo plain {};
        ASSERT_EQ (module.factory->getClassInfo (i, &plain), kResultOk);
        EXPECT_STREQ (plain.category, expected.category);
        EXPECT_STREQ (plain.name, "Tessaravine");
        EXPECT_EQ (plain.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ (plain.cardinality, 0x7FFFFFFF);
        // Comparing words instead of raw bytes lets one table serve both TUID layouts.
        EXPECT_EQ (wordsOf (plain.cid), expected.words);

        PClassInfo2 info2 {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info2), kResultOk);
        EXPECT_STREQ (info2.category, expected.category);
        EXPECT_STREQ (info2.name, "Tessaravine");
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, "Fx|Fx|Spatial");
        EXPECT_STREQ (info2.vendor, "Vantol Audio");
        EXPECT_STREQ (info2.version, "1.0.0");
        // The expected text comes from the SDK headers this test is compiled with, so the module
        // must be built against the same SDK version.
        EXPECT_STREQ (info2.sdkVersion, kVstVersionString);
        EXPECT_EQ (wordsOf (info2.cid), expected.words);

        PClassInfoW infoW {};
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &infoW), kResultOk);
        EXPECT_STREQ (infoW.category, expected.category);
        // In PClassInfoW the name, vendor and version strings are UTF-16, while category and
        // subCategories stay 8-bit and compare directly.
        EXPECT_EQ (fromUtf16 (infoW.name), "Tessaravine");
        EXPECT_EQ (infoW.classFlags, 0u);
        EXPECT_STREQ (infoW.subCategories, "Fx|Fx|Spatial");
        EXPECT_EQ (fromUtf16 (infoW.vendor), "Vantol Audio");
        EXPECT_EQ (fromUtf16 (infoW.version), "1.0.0");
        EXPECT_EQ (fromUtf16 (infoW.sdkVersion), kVstVersionString);
        EXPECT_EQ (wordsOf (infoW.cid), expected.words);
    }
}
