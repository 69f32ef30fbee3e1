/*
 * Checks how the processor's state is saved and what restoring makes of good, foreign and damaged
 * chunks. Blocks come from the processor itself or are wrapped by hand around chosen text, then go
 * through setStateInformation. Where a chunk has to be ignored, the parameters are first moved off
 * their defaults and their values noted, so that both a partial restore and a reset to defaults
 * would show. Accepted chunks are judged by the resulting real values, and saved ones also byte by
 * byte.
 */
#include "support/ProcessorFixtures.h"

using namespace testing_support;

namespace
{
// Has no bounds check: the caller must make sure that four bytes exist from offset on.
juce::uint32 readLE32 (const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + offset);
}

// The text starts after four magic bytes and the four-byte length, and that length leaves out the
// closing zero. The length is taken at its word, so pass only blocks the processor has saved.
juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                   static_cast<int> (readLE32 (block, 4)));
}

// Moves every parameter off its default so that "nothing changed" means something.
void setNonDefaults (TessaravineAudioProcessor& p)
{
    // A new parameter needs a line here too; left at its default, it would hide a reset in the
    // tests that compare values before and after.
    setReal (p, "sourceX", -0.25f);
    setReal (p, "sourceY", 0.75f);
    setReal (p, "sourceDirection", -33.33f);
    setReal (p, "listenerDirection", 91.5f);
    setReal (p, "blur", 0.125f);
    setReal (p, "output", -7.5f);
    setReal (p, "mix", 0.3f);
    setReal (p, "bypass", 1.0f);
}
} // namespace

TEST (SavedState, FreshStateBlockHasTheDocumentedLayout)
{
    TessaravineAudioProcessor processor;
    const auto block = savedState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    // Read as one little-endian number these four bytes are 0x21324356, the value the fuzz test
    // below looks for.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // Nine bytes are not text: eight of header and the closing zero.
    EXPECT_EQ (readLE32 (block, 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = xmlTextOf (block);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS>")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    ASSERT_EQ (xml->getNumChildElements(), 8);

    // Keyed by id, so the order of the children does not matter. An unknown id stops the test at
    // the count check, before at() could throw.
    const std::map<juce::String, double> defaults { { "sourceX", 0.0 },   { "sourceY", 0.12 }, { "sourceDirection", 180.0 },
                                                    { "listenerDirection", 0.0 }, { "blur", 0.55 }, { "output", 0.0 },
                                                    { "mix", 1.0 },       { "bypass", 0.0 } };
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getNumChildElements(), 0);
        const auto id = child->getStringAttribute ("id");
        ASSERT_EQ (defaults.count (id), 1u) << id;
        EXPECT_NEAR (child->getDoubleAttribute ("value"), defaults.at (id), 1e-6) << id;
    }
    // Zero may be spelled 0.0 or 0; both read back as the same value.
    EXPECT_TRUE (text.contains ("<PARAM id=\"bypass\" value=\"0.0\"/>") || text.contains ("id=\"bypass\" value=\"0\""))
        << text;
}

TEST (SavedState, SaveThenRestoreReproducesEveryParameter)
{
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    juce::Random random (1234);
    for (int round = 0; round < 20; ++round)
    {
        TessaravineAudioProcessor source;
        for (auto* param : source.getParameters())
            param->setValueNotifyingHost (random.nextFloat());

        TessaravineAudioProcessor restored;
        const auto block = savedState (source);
        restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        // Exact equality is meant, for values and bytes alike: a project saved and reopened again
        // and again must not drift.
        EXPECT_EQ (allValues (restored), allValues (source));
        EXPECT_EQ (savedState (restored), block);
    }
}

TEST (SavedState, RestoreRulesForForeignOrPartialChunks)
{
    const auto fullXml = [] (const juce::String& root, const juce::String& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">" + body + "</" + root + ">";
    };
    // One body for several rules: sourceDirection is out of range, blur lies between two steps,
    // and "other" is no parameter of ours. Besides mix, it also leaves out sourceY,
    // listenerDirection, output and bypass.
    const juce::String allButMix = "<PARAM id=\"sourceX\" value=\"0.5\"/><PARAM id=\"sourceDirection\" value=\"500\"/>"
                                   "<PARAM id=\"blur\" value=\"0.1234\"/><PARAM id=\"other\" value=\"3\"/>";

    struct Case
    {
        const char* what;
        juce::MemoryBlock chunk;
        bool accepted;
    };

    auto wrongMagic = wrapText (fullXml ("PARAMETERS", allButMix));
    // Only the first byte differs from a valid chunk, so nothing but the magic can be the reason
    // for refusing it.
    static_cast<char*> (wrongMagic.getData())[0] = 0x57;

    const auto valid = wrapText (fullXml ("PARAMETERS", allButMix));
    // Just the header: its length field promises text that does not follow.
    const auto truncated = juce::MemoryBlock (valid.getData(), 8);

    // The length field is treated as signed, so 0xffffffff means -1 and is refused, while 100000
    // is merely too long and the text that is there still counts. The root's name is compared
    // without regard to case.
    const Case cases[] = {
        { "empty", juce::MemoryBlock(), false },
        { "eight bytes", truncated, false },
        { "wrong magic", wrongMagic, false },
        { "negative length", wrapText (fullXml ("PARAMETERS", allButMix), 0xffffffffu), false },
        { "not xml", wrapText ("this is no xml"), false },
        { "other root", wrapText (fullXml ("SETTINGS", allButMix)), false },
        { "lower-case root", wrapText (fullXml ("parameters", allButMix)), true },
        { "upper-case root", valid, true },
        { "length beyond the data", wrapText (fullXml ("PARAMETERS", allButMix), 100000), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TessaravineAudioProcessor processor;
        setNonDefaults (processor);
        const auto before = allValues (processor);

        processor.setStateInformation (c.chunk.getData(), static_cast<int> (c.chunk.getSize()));

        if (! c.accepted)
        {
            EXPECT_EQ (allValues (processor), before);
            continue;
        }

        // An accepted chunk replaces the whole state instead of patching it: bypass stood at 1 and
        // sourceY at 0.75, and both return to their defaults because the chunk does not name them.
        EXPECT_FLOAT_EQ (realValue (processor, "sourceX"), 0.5f);
        EXPECT_EQ (realValue (processor, "sourceDirection"), 180.0f); // clamped
        EXPECT_FLOAT_EQ (realValue (processor, "blur"), 0.123f);       // snapped
        EXPECT_EQ (realValue (processor, "mix"), 1.0f);                // missing: back to default
        EXPECT_EQ (realValue (processor, "bypass"), 0.0f);
        EXPECT_FLOAT_EQ (realValue (processor, "sourceY"), 0.12f);
    }
}

TEST (SavedState, ZeroLengthFieldIsIgnored)
{
    TessaravineAudioProcessor processor;
    setNonDefaults (processor);
    const auto before = allValues (processor);

    // Were this chunk accepted, its empty root would send every parameter back to its default, so
    // unchanged values prove that it was ignored.
    auto block = wrapText ("<PARAMETERS/>");
    // Bytes 4 to 7 hold the length; the magic and the text stay valid.
    std::memset (static_cast<char*> (block.getData()) + 4, 0, 4);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (allValues (processor), before);
}

TEST (SavedState, HostileChunksChangeNothing)
{
    // Nesting this deep would exhaust the stack of a parser that recurses once per element.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<PARAMETERS>";

    // The entity refers to itself twice, so expanding it would never come to an end.
    juce::String laughs = "<?xml version=\"1.0\"?><!DOCTYPE PARAMETERS [<!ENTITY a \"&a;&a;\">]>"
                          "<PARAMETERS><PARAM id=\"mix\" value=\"&a;\"/></PARAMETERS>";

    // Each element stays open, though its quoted value contains "/>". A depth count that
    // overlooked the quotes would take each for closed and miss 100000 levels.
    std::string quotedNesting = "<PARAMETERS>";
    for (int i = 0; i < 100000; ++i)
        quotedNesting += "<A b=\"/>\">";

    const juce::MemoryBlock chunks[] = { wrapText (juce::String (deep)), wrapText (laughs),
                                         wrapText (juce::String (quotedNesting)) };

    for (const auto& chunk : chunks)
    {
        TessaravineAudioProcessor processor;
        setNonDefaults (processor);
        const auto before = allValues (processor);
        processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
        EXPECT_EQ (allValues (processor), before);
    }
}

// Random bytes, and valid chunks with bytes flipped, cut short or spliced: the processor
// either ignores the chunk or ends up with every parameter on its grid and in range.
TEST (SavedState, FuzzedChunksNeverBreakTheParameters)
{
    juce::Random random (20261213);
    TessaravineAudioProcessor reference;
    setNonDefaults (reference);
    const auto valid = savedState (reference);

    // One processor lives through all rounds, so each chunk meets whatever the earlier ones left
    // behind; that is why the values are noted anew each round.
    TessaravineAudioProcessor processor;
    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock chunk;
        switch (round % 4)
        {
            case 0:
            {
                chunk.setSize (static_cast<size_t> (random.nextInt (400)));
                for (size_t i = 0; i < chunk.getSize(); ++i)
                    chunk[i] = static_cast<char> (random.nextInt (256));
                break;
            }
            case 1:
            {
                chunk = valid;
                // Overwrites one to eight bytes; a draw may hit the same place twice or repeat the
                // byte already there.
                for (int flips = 1 + random.nextInt (8); --flips >= 0;)
                    chunk[static_cast<size_t> (random.nextInt (static_cast<int> (chunk.getSize())))] =
                        static_cast<char> (random.nextInt (256));
                break;
            }
            case 2:
                // The new size runs from 0 to one less than the full size, so at least the closing
                // zero is lost.
                chunk = juce::MemoryBlock (valid.getData(),
                                           static_cast<size_t> (random.nextInt (static_cast<int> (valid.getSize()))));
                break;
            default:
            {
                chunk = valid;
                // Inserting shifts what follows but leaves the length field as it was, unless the
                // fragment lands in the header itself.
                const auto at = static_cast<size_t> (random.nextInt (static_cast<int> (chunk.getSize())));
                const char* fragments[] = { "<", "<PARAM", "\"", "&amp;", "<!--", "]]>", "\xff\xfe", "<!DOCTYPE x>" };
                // The bound must match the number of fragments.
                const auto* f = fragments[random.nextInt (8)];
                chunk.insert (f, std::strlen (f), at);
                break;
            }
        }

        const auto before = allValues (processor);
        // The size is tested first because readLE32 would otherwise read past a shorter chunk.
        const auto hadMagic = chunk.getSize() >= 4 && readLE32 (chunk, 0) == 0x21324356;
        processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));

        // This holds in one direction only: a chunk with the magic may be taken or refused, and
        // then just the check on range and grid applies.
        if (! hadMagic)
            EXPECT_EQ (allValues (processor), before) << "round " << round;

        for (auto* param : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
            const auto value = ranged->convertFrom0to1 (ranged->getValue());
            ASSERT_TRUE (std::isfinite (value));
            // snapToLegalValue both clamps and rounds to the step, so a value it leaves unchanged
            // is in range and on the grid.
            EXPECT_EQ (ranged->getNormalisableRange().snapToLegalValue (value), value) << "round " << round;
        }
    }
}
