// ADM files (ITU-R BS.2076 in WAV, RF64 and BW64), written here as object-based workflows export
// them, rendered by the built tool.
#include "RenderToolSupport.h"

#include <cmath>

using namespace render_tool_tests;

namespace
{
// Builds small audio files with ADM metadata in memory, runs the render tool on them and judges
// the result by what the ears receive or by what the tool prints. The XML comes from polarBlock
// and objectDocument or is written out in a test; writeAdmFile joins it to the audio and the track
// table, and leftOverRight turns a render into a left-right balance. The XML names track UIDs and
// the table says which audio track each UID means, so the two have to be changed together. This
// rate sets both the file headers and the conversion from seconds to samples.
constexpr double rate = 48000.0;

// One entry of the 'chna' chunk, which ties a track of the audio to the UID the XML refers to. The
// text is borrowed, not copied, so what the pointers point at must outlive the row; string
// literals do.
struct ChnaRow
{
    int track; // from 1, as the chunk counts
    const char* uid;
    const char* trackFormat;
    const char* packFormat;
};

// The size field counts the data alone. An odd-sized chunk is followed by a zero byte that the
// size leaves out, because RIFF chunks start at even offsets: a 7-byte body is written as size 7
// and takes 8 bytes. XML can have any length, so without the padding a reader could miss the chunk
// after it.
void writeChunk (juce::MemoryOutputStream& out, const char* id, const void* data, size_t size)
{
    out.write (id, 4);
    out.writeInt (static_cast<int> (size));
    out.write (data, size);
    if (size % 2 != 0)
        out.writeByte (0);
}

// 32-bit float audio with its 'chna' and 'axml': a RIFF file, or a BW64 one with its 'ds64'.
void writeAdmFile (const juce::File& file, const juce::AudioBuffer<float>& audio, const juce::String& axml,
                   const std::vector<ChnaRow>& chna, bool bw64 = false, const char* xmlChunk = "axml")
{
    // The 16-byte body of 'fmt ': tag 3 for IEEE float, channels, frames per second, bytes per
    // second, bytes per frame and bits per sample. Two channels at 48000 Hz give 8 bytes per frame
    // and 384000 bytes per second.
    juce::MemoryOutputStream fmt;
    fmt.writeShort (3);
    fmt.writeShort (static_cast<short> (audio.getNumChannels()));
    fmt.writeInt (static_cast<int> (rate));
    fmt.writeInt (static_cast<int> (rate) * 4 * audio.getNumChannels());
    fmt.writeShort (static_cast<short> (4 * audio.getNumChannels()));
    fmt.writeShort (32);

    // The table opens with two 16-bit counts, audio tracks and then rows. They can differ: two
    // objects that share one track give 1 and 2.
    juce::MemoryOutputStream chnaBody;
    chnaBody.writeShort (static_cast<short> (audio.getNumChannels()));
    chnaBody.writeShort (static_cast<short> (chna.size()));
    for (const auto& row : chna)
    {
        // Each entry is exactly 40 bytes: the track number in 2, low byte first, then 12 for the
        // UID, 14 for the track format, 11 for the pack format and 1 of padding. Starting from
        // zeros fills short names and the padding. A name of full length has no terminator, which
        // is why the copies are bounded by field width and strlen.
        char entry[40] = {};
        entry[0] = static_cast<char> (row.track & 0xff);
        entry[1] = static_cast<char> (row.track >> 8);
        std::memcpy (entry + 2, row.uid, std::min<size_t> (12, std::strlen (row.uid)));
        std::memcpy (entry + 14, row.trackFormat, std::min<size_t> (14, std::strlen (row.trackFormat)));
        std::memcpy (entry + 28, row.packFormat, std::min<size_t> (11, std::strlen (row.packFormat)));
        chnaBody.write (entry, 40);
    }

    // Samples are interleaved, one of each channel per frame. At 4 bytes a sample the data is of
    // even length, so the 'data' chunk below can be written by hand without a padding byte.
    juce::MemoryOutputStream data;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
            data.writeFloat (audio.getSample (c, i));

    juce::MemoryOutputStream chunks;
    if (bw64)
    {
        // The 64-bit sizes: whole file, audio data and frame count, then a table length of 0,
        // since no other chunk needs a large size. This chunk has to come first, because the file
        // size is later patched at a fixed offset.
        juce::MemoryOutputStream ds64;
        ds64.writeInt64 (0); // filled in below
        ds64.writeInt64 (static_cast<juce::int64> (data.getDataSize()));
        ds64.writeInt64 (audio.getNumSamples());
        ds64.writeInt (0);
        writeChunk (chunks, "ds64", ds64.getData(), ds64.getDataSize());
    }
    writeChunk (chunks, "fmt ", fmt.getData(), fmt.getDataSize());
    // Without rows the chunk is left out altogether, which is how a test makes a file that carries
    // XML but is no ADM.
    if (! chna.empty())
        writeChunk (chunks, "chna", chnaBody.getData(), chnaBody.getDataSize());
    const auto xml = axml.toStdString();
    writeChunk (chunks, xmlChunk, xml.data(), xml.size());
    chunks.write ("data", 4);
    // In BW64 the 32-bit size is all ones, which sends the reader to 'ds64' for the real one. The
    // header's size field below does the same.
    chunks.writeInt (bw64 ? -1 : static_cast<int> (data.getDataSize()));
    chunks.write (data.getData(), data.getDataSize());

    juce::MemoryOutputStream whole;
    whole.write (bw64 ? "BW64" : "RIFF", 4);
    // The RIFF size counts everything after this field: the 4 bytes of "WAVE" and all chunks.
    whole.writeInt (bw64 ? -1 : static_cast<int> (4 + chunks.getDataSize()));
    whole.write ("WAVE", 4);
    whole.write (chunks.getData(), chunks.getDataSize());
    juce::MemoryBlock bytes = whole.getMemoryBlock();
    if (bw64)
    {
        // The size is known only once the file is whole, and leaves out the first 8 bytes. Its
        // place is byte 20: 4 for "BW64", 4 for the size field, 4 for "WAVE", then 8 for the id
        // and size of 'ds64'.
        const auto riffSize = static_cast<juce::int64> (bytes.getSize() - 8);
        std::memcpy (static_cast<char*> (bytes.getData()) + 20, &riffSize, 8);
    }
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

juce::String seconds (double t)
{
    const auto whole = static_cast<int> (t);
    return juce::String::formatted ("00:00:%02d.%05d", whole, static_cast<int> (std::llround ((t - whole) * 100000.0)));
}

// One block at elevation 0 and distance 1; positive azimuths are to the left. The start counts
// from the start of the object, not of the file. A block states the position reached at its end,
// so a block of zero duration sets where a movement begins. `extra` goes in after the position,
// for a gain or a jump.
juce::String polarBlock (int n, double start, double duration, double azimuth, const juce::String& extra = {})
{
    return "<audioBlockFormat audioBlockFormatID=\"AB_00031001_" + juce::String::formatted ("%08d", n) + "\" rtime=\"" + seconds (start)
         + "\" duration=\"" + seconds (duration) + "\"><position coordinate=\"azimuth\">" + juce::String (azimuth)
         + "</position><position coordinate=\"elevation\">0</position><position coordinate=\"distance\">1</position>" + extra
         + "</audioBlockFormat>";
}

// A programme of objects, one channel format each: `objects` holds each object's XML attributes
// and inner elements as "attributes|elements", `channels` each channel format's block formats.
juce::String objectDocument (const juce::StringArray& objects, const juce::StringArray& channels)
{
    // Objects and channel formats are paired by index: object i refers to track UID i + 1, which
    // refers to channel format i + 1. The numbers are appended to fixed prefixes, so the IDs keep
    // their proper length for up to nine objects. An entry of "|" is an object with no further
    // attributes or elements.
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ebuCoreMain><coreMetadata><format><audioFormatExtended>"
                       "<audioProgramme audioProgrammeID=\"APR_1001\" audioProgrammeName=\"Test\">"
                       "<audioContentIDRef>ACO_1001</audioContentIDRef></audioProgramme>"
                       "<audioContent audioContentID=\"ACO_1001\">";
    for (int i = 0; i < objects.size(); ++i)
        xml << "<audioObjectIDRef>AO_" << (1001 + i) << "</audioObjectIDRef>";
    xml << "</audioContent>";
    for (int i = 0; i < objects.size(); ++i)
        xml << "<audioObject audioObjectID=\"AO_" << (1001 + i) << "\" audioObjectName=\"Object " << (i + 1) << "\" "
            << objects[i].upToFirstOccurrenceOf ("|", false, false) << ">"
            << "<audioTrackUIDRef>ATU_0000000" << (i + 1) << "</audioTrackUIDRef>" << objects[i].fromFirstOccurrenceOf ("|", false, false)
            << "</audioObject>";
    for (int i = 0; i < channels.size(); ++i)
        xml << "<audioChannelFormat audioChannelFormatID=\"AC_0003100" << (i + 1) << "\" audioChannelFormatName=\"Object "
            << (i + 1) << "\" typeDefinition=\"Objects\">" << channels[i] << "</audioChannelFormat>"
            << "<audioTrackUID UID=\"ATU_0000000" << (i + 1) << "\"><audioChannelFormatIDRef>AC_0003100" << (i + 1)
            << "</audioChannelFormatIDRef></audioTrackUID>";
    xml << "</audioFormatExtended></format></coreMetadata></ebuCoreMain>\n";
    return xml;
}

// Level of the left ear over the right's, in dB, over a stretch of the render.
double leftOverRight (const juce::AudioBuffer<float>& audio, double from, double to)
{
    // Positive means the left ear is louder. The floor of -300 dB keeps the difference finite when
    // one ear is silent; when both are, the result is 0. The stretch has to lie within the render.
    const auto start = static_cast<int> (from * rate), n = static_cast<int> ((to - from) * rate);
    return juce::Decibels::gainToDecibels (static_cast<double> (audio.getRMSLevel (0, start, n)), -300.0)
         - juce::Decibels::gainToDecibels (static_cast<double> (audio.getRMSLevel (1, start, n)), -300.0);
}

} // namespace

TEST_F (RenderTool, AdmObjectsMoveJumpAndTakeTheirGainsAndTimes)
{
    // Writes the file, renders it and reads the result back before the next call reuses the two
    // names. The exit code is checked with EXPECT because an ASSERT returns without a value, which
    // a lambda that returns a buffer cannot do.
    const auto render = [&] (const juce::String& axml, const juce::AudioBuffer<float>& audio, const std::vector<ChnaRow>& chna,
                             bool bw64 = false) {
        const auto in = folder.getChildFile ("adm.wav"), out = folder.getChildFile ("adm-render.wav");
        writeAdmFile (in, audio, axml, chna, bw64);
        const auto r = runTool ({ in.getFullPathName(), out.getFullPathName(), "--float", "--keep-length" });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return readWav (out);
    };
    const auto track = noise (1, static_cast<int> (2.0 * rate), 7);
    const std::vector<ChnaRow> oneTrack { { 1, "ATU_00000001", "AT_00031001_01", "AP_00031001" } };

    // From +90 (left) to -90 (right) over two seconds, through the front; as BW64 too.
    const auto sweep = objectDocument ({ "|" }, { polarBlock (1, 0, 0, 90) + polarBlock (2, 0, 2, -90) });
    for (const bool bw64 : { false, true })
    {
        SCOPED_TRACE (bw64 ? "BW64" : "WAV");
        const auto moving = render (sweep, track, oneTrack, bw64);
        // From 0.05 to 0.3 s the source goes from about 85 to 63 degrees on the left. The middle
        // stretch spans 9 degrees either side of the front, where the ears should be nearly level,
        // and the last mirrors the first.
        EXPECT_GT (leftOverRight (moving, 0.05, 0.3), 3.0);
        EXPECT_NEAR (leftOverRight (moving, 0.9, 1.1), 0.0, 1.5);
        EXPECT_LT (leftOverRight (moving, 1.7, 1.95), -3.0);
    }

    // In a scene, later in the mix: the same sweep, as late.
    {
        writeAdmFile (folder.getChildFile ("late.wav"), track, sweep, oneTrack);
        folder.getChildFile ("scene.json").replaceWithText (R"({ "sources": [ { "file": "late.wav", "start": 0.5 } ] })");
        const auto out = folder.getChildFile ("scene-render.wav");
        const auto r = runTool ({ "--scene", folder.getChildFile ("scene.json").getFullPathName(), out.getFullPathName(), "--float",
                                  "--keep-length" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto later = readWav (out);
        // A start of 0.5 s at 48000 Hz is 24000 samples. They have to be exactly zero, and the
        // three stretches below are those of the plain render moved by half a second.
        ASSERT_EQ (later.getNumSamples(), track.getNumSamples() + 24000);
        EXPECT_EQ (later.getMagnitude (0, 24000), 0.0f);
        EXPECT_GT (leftOverRight (later, 0.55, 0.8), 3.0);
        EXPECT_NEAR (leftOverRight (later, 1.4, 1.6), 0.0, 1.5);
        EXPECT_LT (leftOverRight (later, 2.2, 2.45), -3.0);
    }

    // A jump to the right at one second: the same as standing still on the left until then.
    const auto still = render (objectDocument ({ "|" }, { polarBlock (1, 0, 1, 90)
                                                          + polarBlock (2, 1, 1, 90, "<jumpPosition>1</jumpPosition>") }),
                               track, oneTrack);
    const auto jumped = render (objectDocument ({ "|" }, { polarBlock (1, 0, 1, 90)
                                                          + polarBlock (2, 1, 1, -90, "<jumpPosition>1</jumpPosition>") }),
                                track, oneTrack);
    // Finds the first sample where either ear differs; -1 means the renders are equal. One second
    // is sample 48000: an earlier difference would mean the jump leaks into the first block, a
    // later one that it comes late.
    int first = -1;
    for (int i = 0; i < still.getNumSamples() && first < 0; ++i)
        if (still.getSample (0, i) != jumped.getSample (0, i) || still.getSample (1, i) != jumped.getSample (1, i))
            first = i;
    EXPECT_EQ (first, 48000);
    // The stretch starts 0.3 s after the jump, which leaves time for what still sounds from the
    // left.
    EXPECT_LT (leftOverRight (jumped, 1.3, 1.9), -3.0);

    // Cartesian X = -1, Y = 0 is the polar azimuth +90 at distance 1.
    const auto cartesian = render (objectDocument ({ "|" }, { "<audioBlockFormat audioBlockFormatID=\"AB_00031001_00000001\">"
                                                             "<cartesian>1</cartesian><position coordinate=\"X\">-1</position>"
                                                             "<position coordinate=\"Y\">0</position><position coordinate=\"Z\">0</position>"
                                                             "</audioBlockFormat>" }),
                                   track, oneTrack);
    // Equality to the bit needs the conversion to land on the same position, not merely near it.
    // The Cartesian block gives no time or duration, so it must also last the whole file, as the 0
    // to 2 second block does.
    EXPECT_TRUE (sameBits (cartesian, render (objectDocument ({ "|" }, { polarBlock (1, 0, 2, 90) }), track, oneTrack)));

    // An object's gain (in dB too) and a block's; a muted object is silent.
    const auto level = [] (const juce::AudioBuffer<float>& a) {
        return juce::Decibels::gainToDecibels (static_cast<double> (a.getRMSLevel (0, 0, a.getNumSamples())), -300.0);
    };
    const auto halved = render (objectDocument ({ "|<gain>0.5</gain>" }, { polarBlock (1, 0, 2, 90) }), track, oneTrack);
    const auto inDecibels = render (objectDocument ({ "|<gain gainUnit=\"dB\">-6.0206</gain>" }, { polarBlock (1, 0, 2, 90) }),
                                    track, oneTrack);
    const auto blockGain = render (objectDocument ({ "|" }, { polarBlock (1, 0, 2, 90, "<gain>0.5</gain>") }), track, oneTrack);
    // Halving the amplitude is 20 log10 (0.5) = -6.02 dB, so the three ways of writing it must
    // agree. `still` is the reference because it stays at +90 throughout with no gain of its own.
    for (const auto* quieter : { &halved, &inDecibels, &blockGain })
        EXPECT_NEAR (level (*quieter) - level (still), -6.02, 0.05);
    const auto twoTracks = noise (2, static_cast<int> (2.0 * rate), 8);
    const std::vector<ChnaRow> twoRows { { 1, "ATU_00000001", "AT_00031001_01", "AP_00031001" },
                                         { 2, "ATU_00000002", "AT_00031002_01", "AP_00031002" } };
    const auto withMuted = render (objectDocument ({ "|<mute>1</mute>", "|" }, { polarBlock (1, 0, 2, 90), polarBlock (1, 0, 2, -90) }),
                                   twoTracks, twoRows);
    const auto withSilent = render (objectDocument ({ "|<gain>0</gain>", "|" }, { polarBlock (1, 0, 2, 90), polarBlock (1, 0, 2, -90) }),
                                    twoTracks, twoRows);
    // Mute has to equal a gain of 0 to the bit. The muted object would be on the left, so a louder
    // right ear shows that only the second one is heard.
    EXPECT_TRUE (sameBits (withMuted, withSilent));
    EXPECT_LT (leftOverRight (withMuted, 0.1, 1.9), -3.0) << "the other object plays";

    // Two objects on one track, one after the other: the first on the left, the second on the right.
    const auto shared = objectDocument ({ "start=\"00:00:00.00000\" duration=\"00:00:01.00000\"|",
                                          "start=\"00:00:01.00000\" duration=\"00:00:01.00000\"|" },
                                        { polarBlock (1, 0, 1, 90), polarBlock (1, 0, 1, -90) });
    // Both rows name track 1 under different UIDs, which is what lets two objects play the same
    // audio.
    const auto turns = render (shared, track, { { 1, "ATU_00000001", "AT_00031001_01", "AP_00031001" },
                                                 { 1, "ATU_00000002", "AT_00031002_01", "AP_00031002" } });
    EXPECT_GT (leftOverRight (turns, 0.1, 0.9), 3.0);
    EXPECT_LT (leftOverRight (turns, 1.2, 1.9), -3.0);
}

TEST_F (RenderTool, AdmBedsByTheCommonDefinitionsAndBinauralContent)
{
    // A 5.1 bed named only by common definitions (no formats in the document) renders as the same
    // channels in a WAV whose channel mask says 5.1.
    const auto bed = noise (6, static_cast<int> (0.5 * rate), 3);
    std::vector<ChnaRow> rows;
    static const char* uids[] = { "ATU_00000001", "ATU_00000002", "ATU_00000003", "ATU_00000004", "ATU_00000005", "ATU_00000006" };
    static const char* tracks[] = { "AT_00010001_01", "AT_00010002_01", "AT_00010003_01",
                                    "AT_00010004_01", "AT_00010005_01", "AT_00010006_01" };
    juce::String refs;
    for (int i = 0; i < 6; ++i)
    {
        // Track i + 1 gets the i-th common channel of the 5.1 pack: left, right, centre, LFE, left
        // surround, right surround. The WAV written below holds its channels in the same order,
        // which the comparison depends on.
        rows.push_back ({ i + 1, uids[i], tracks[i], "AP_00010003" });
        refs << "<audioTrackUIDRef>" << uids[i] << "</audioTrackUIDRef>";
    }
    // The object lists its UIDs, but no audioTrackUID element describes them, so the channel each
    // one stands for can come only from the 'chna' rows.
    const juce::String bedXml = "<audioFormatExtended><audioProgramme audioProgrammeID=\"APR_1001\">"
                                "<audioContentIDRef>ACO_1001</audioContentIDRef></audioProgramme>"
                                "<audioContent audioContentID=\"ACO_1001\"><audioObjectIDRef>AO_1001</audioObjectIDRef></audioContent>"
                                "<audioObject audioObjectID=\"AO_1001\" audioObjectName=\"Bed\"><audioPackFormatIDRef>AP_00010003"
                                "</audioPackFormatIDRef>" + refs + "</audioObject></audioFormatExtended>";
    const auto adm = folder.getChildFile ("bed-adm.wav"), masked = folder.getChildFile ("bed-mask.wav");
    writeAdmFile (adm, bed, bedXml, rows);
    // At 32 bits the samples are stored as floats, as in the ADM file. The helper's default of 24
    // bits would round them, and the two renders could not match to the bit.
    writeWav (masked, bed, rate, 32, juce::AudioChannelSet::create5point1());
    const auto fromAdm = folder.getChildFile ("from-adm.wav"), fromMask = folder.getChildFile ("from-mask.wav");
    const auto r = runTool ({ adm.getFullPathName(), fromAdm.getFullPathName(), "--float" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // The common definitions make the fourth channel the LFE, which is not rendered, and the tool
    // has to say so.
    EXPECT_TRUE (r.output.contains ("left out the LFE channel 'Bed LFE'")) << r.output;
    ASSERT_EQ (runTool ({ masked.getFullPathName(), fromMask.getFullPathName(), "--float" }).exitCode, 0);
    EXPECT_TRUE (sameBits (readWav (fromAdm), readWav (fromMask)));

    // A binaural pair reaches the ears as it is.
    const auto pair = noise (2, 4800, 4);
    const juce::String binauralXml = "<audioFormatExtended><audioProgramme audioProgrammeID=\"APR_1001\">"
                                     "<audioContentIDRef>ACO_1001</audioContentIDRef></audioProgramme>"
                                     "<audioContent audioContentID=\"ACO_1001\"><audioObjectIDRef>AO_1001</audioObjectIDRef></audioContent>"
                                     "<audioObject audioObjectID=\"AO_1001\"><audioTrackUIDRef>ATU_00000001</audioTrackUIDRef>"
                                     "<audioTrackUIDRef>ATU_00000002</audioTrackUIDRef></audioObject></audioFormatExtended>";
    const auto binaural = folder.getChildFile ("binaural.wav"), passed = folder.getChildFile ("passed.wav");
    // The two track formats are the left and right ear of one binaural pack, so both rows name the
    // same pack.
    writeAdmFile (binaural, pair, binauralXml,
                  { { 1, "ATU_00000001", "AT_00050001_01", "AP_00050001" }, { 2, "ATU_00000002", "AT_00050002_01", "AP_00050001" } });
    // The result is compared with the samples in memory, so it must be float, without rounding,
    // and no longer than the input.
    const auto passing = runTool ({ binaural.getFullPathName(), passed.getFullPathName(), "--float", "--keep-length" });
    ASSERT_EQ (passing.exitCode, 0) << passing.output;
    EXPECT_TRUE (sameBits (readWav (passed), pair));
}

TEST_F (RenderTool, AnAdmItCannotUseIsRefusedByWhatIsWrong)
{
    const auto track = noise (1, 4800, 1);
    const std::vector<ChnaRow> oneTrack { { 1, "ATU_00000001", "AT_00031001_01", "AP_00031001" } };
    const auto good = objectDocument ({ "|" }, { polarBlock (1, 0, 0.1, 30) });
    // Replaces every occurrence, so the text searched for should occur just once in the good
    // document. If it is not found, the document stays good, the tool accepts it and the case
    // fails, which shows the slip. The azimuth cases rely on 30 being printed without decimals.
    const auto replaced = [&] (const char* from, const juce::String& to) { return good.replace (from, to); };

    // One refusal: the document and track table to write, any further arguments, and a piece of
    // the message that tells this cause from the others. `what` only labels the case in a failure.
    struct Case
    {
        const char* what;
        juce::String axml;
        const char* mentions;
        std::vector<ChnaRow> chna;
        juce::StringArray extra = {};
    };
    // Fully expanded this is only 12 characters, so the refusal has to come from the declaration
    // itself and not from the size of the result.
    const juce::String bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>"
                              "<audioFormatExtended>&lol2;</audioFormatExtended>";
    // Most cases change one thing in a document that is otherwise good, so the message can only be
    // about that. The last adds 33 MB of spaces after the root element, which is still well-formed
    // XML, so only the 32 MB limit can refuse it.
    const Case cases[] = {
        { "an entity bomb", bomb, "document type declaration", oneTrack },
        { "deep nesting", juce::String::repeatedString ("<a>", 100000), "nested more than 32", oneTrack },
        { "not XML", "<audioFormatExtended><audioProgramme>", "not XML", oneTrack },
        { "no formats", "<ebuCoreMain/>", "no audioFormatExtended", oneTrack },
        { "a track the file lacks", good, "on track 9; the file has 1", { { 9, "ATU_00000001", "AT_00031001_01", "AP_00031001" } } },
        { "a UID chna does not list", good, "ATU_00000001 is not in the file's 'chna' chunk",
          { { 1, "ATU_00000009", "AT_00031001_01", "AP_00031001" } } },
        { "a dangling reference", replaced ("<audioObjectIDRef>AO_1001</audioObjectIDRef>", "<audioObjectIDRef>AO_1009</audioObjectIDRef>"),
          "refers to audioObject AO_1009, which the document does not define", oneTrack },
        { "an object inside itself", replaced ("<audioTrackUIDRef>", "<audioObjectIDRef>AO_1001</audioObjectIDRef><audioTrackUIDRef>"),
          "AO_1001 contains itself", oneTrack },
        { "a NaN azimuth", replaced ("\">30</position>", "\">nan</position>"), "'s azimuth is 'nan', not a number", oneTrack },
        { "an azimuth out of range", replaced ("\">30</position>", "\">1000</position>"), "outside -360 .. 360", oneTrack },
        { "blocks out of order", objectDocument ({ "|" }, { polarBlock (1, 1, 0.1, 30) + polarBlock (2, 0, 0.1, 30) }),
          "starts before the block before it", oneTrack },
        { "a malformed time", replaced ("rtime=\"00:00:00.00000\"", "rtime=\"soon\""), "is not a time", oneTrack },
        { "two elements with one ID", replaced ("</audioFormatExtended>", "<audioContent audioContentID=\"ACO_1001\"/></audioFormatExtended>"),
          "ACO_1001 is given to two elements", oneTrack },
        { "HOA content", replaced ("typeDefinition=\"Objects\"", "typeDefinition=\"HOA\""), "is HOA content", oneTrack },
        { "a programme that is not there", good, "refers to audioProgramme APR_9999", oneTrack, { "--programme", "APR_9999" } },
        { "an axml too large", good + juce::String::repeatedString (" ", 33 * 1024 * 1024), "at most 32.0 MB are read", oneTrack },
    };
    // Shared by all cases: since a refused run must not create it, a file left by one case would
    // also fail those after it.
    const auto output = folder.getChildFile ("out.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto in = folder.getChildFile ("adm.wav");
        writeAdmFile (in, track, c.axml, c.chna);
        juce::StringArray args { in.getFullPathName(), output.getFullPathName() };
        args.addArray (c.extra);
        const auto r = runTool (args);
        EXPECT_NE (r.exitCode, 0);
        // The exit code alone is not enough: runTool gives -1 for a tool that did not start, which
        // is not 0 either. The text shows that the tool ran and refused for the expected reason.
        EXPECT_TRUE (r.output.contains ("error:") && r.output.contains (c.mentions)) << r.output;
        EXPECT_FALSE (output.exists());
        // The pattern finds names that begin with a dot, which an ordinary listing would hide.
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, ".*").isEmpty()) << "no temporary file left";
    }

    // XML in a file that is no ADM (BWF writers keep their own in 'axml' and 'iXML') is not read.
    for (const auto* xmlChunk : { "axml", "iXML" })
    {
        SCOPED_TRACE (xmlChunk);
        const auto plain = folder.getChildFile ("plain.wav");
        // With no rows there is no 'chna' chunk. The XML combines the entity bomb with the deep
        // nesting, both refused above, so a successful run shows it was not parsed.
        writeAdmFile (plain, track, bomb + juce::String::repeatedString ("<a>", 100000), {}, false, xmlChunk);
        const auto r = runTool ({ plain.getFullPathName(), output.getFullPathName() });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        output.deleteFile();
    }

    // Left out when asked: the HOA object goes, the rest of the programme plays.
    const auto in = folder.getChildFile ("mixed.wav");
    // Only the first channel format becomes HOA, the one that AO_1001 reaches through its track
    // UID, so that is the object the message must name. The first row below carries HOA format IDs
    // to match.
    const auto hoaAndObject = objectDocument ({ "|", "|" }, { polarBlock (1, 0, 0.1, 30), polarBlock (1, 0, 0.1, -30) })
                                  .replaceFirstOccurrenceOf ("typeDefinition=\"Objects\"", "typeDefinition=\"HOA\"");
    writeAdmFile (in, noise (2, 4800, 2), hoaAndObject,
                  { { 1, "ATU_00000001", "AT_00041001_01", "AP_00041001" }, { 2, "ATU_00000002", "AT_00031002_01", "AP_00031002" } });
    const auto r = runTool ({ in.getFullPathName(), output.getFullPathName(), "--skip-unsupported" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("left out HOA content (audioObject AO_1001)")) << r.output;
}
