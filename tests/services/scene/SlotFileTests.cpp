// The scene's shared files of fixed-size slots, in a temporary home folder: made whole where they
// are ours, left alone where they are not, written slot by slot in place.
#include "harness/TemporaryHome.h"
#include "services/scene/SlotFile.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

using namespace tessaravine;
using namespace testing_support;

namespace
{
constexpr SlotFile::Header testHeader { { 'T', 'E', 'S', 'T', 'S', 'L', 'O', 'T' }, 4, 8 };
const SlotFile::Layout testLayout { &testHeader, sizeof testHeader, 8, 4 };

using Slot = std::array<char, 8>;

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::MemoryBlock ourFileWith (const Slot& first, size_t keep)
{
    juce::MemoryBlock bytes (&testHeader, sizeof testHeader);
    bytes.append (first.data(), first.size());
    bytes.setSize (keep, true);
    return bytes;
}
} // namespace

TEST (SlotFile, OursIsMadeWholeWithWhatItHoldsAndAnotherIsLeftAlone)
{
    const Slot first { 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h' };
    const auto whole = testLayout.fileSize();
    struct Case
    {
        const char* what;
        std::optional<juce::MemoryBlock> before; // nothing: no file
        bool usable;
        size_t firstSlotBytesKept;
    };
    juce::MemoryBlock grown = ourFileWith (first, whole);
    grown.append ("tail", 4);
    juce::MemoryBlock foreign ("NOTOURS!", 8);
    foreign.setSize (whole, true);
    const Case cases[] = {
        { "missing", std::nullopt, true, 0 },
        { "whole", ourFileWith (first, whole), true, 8 },
        { "cut short in the first slot", ourFileWith (first, sizeof testHeader + 5), true, 5 },
        { "cut short in the header", ourFileWith (first, 6), true, 0 },
        { "grown", grown, true, 8 },
        { "another program's", foreign, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryHome home;
        const auto file = home.path().getChildFile ("slots");
        if (c.before)
            ASSERT_TRUE (file.replaceWithData (c.before->getData(), c.before->getSize()));

        SlotFile slots (file, testLayout, "a test file");
        juce::MemoryBlock image;
        EXPECT_EQ (slots.read (image), c.usable) << slots.getProblem();
        if (! c.usable)
        {
            EXPECT_TRUE (slots.getProblem().contains ("is not a test file (move it aside)")) << slots.getProblem();
            EXPECT_EQ (bytesOf (file), *c.before);
            continue;
        }
        // Whole on disk and in the image, the header ours, what the first slot held kept.
        const auto onDisk = bytesOf (file);
        EXPECT_EQ (onDisk, image);
        ASSERT_EQ (onDisk.getSize(), whole);
        EXPECT_EQ (SlotFile::classify (testLayout, onDisk.getData(), onDisk.getSize()), SlotFile::Contents::whole);
        const auto slot = testLayout.slotAt<Slot> (onDisk.getData(), onDisk.getSize(), 0);
        for (size_t i = 0; i < slot.size(); ++i)
            EXPECT_EQ (slot[i], i < c.firstSlotBytesKept ? first[i] : 0) << i;
    }
}

TEST (SlotFile, EachWritesItsOwnSlotsInPlace)
{
    TemporaryHome home;
    const auto file = home.path().getChildFile ("slots");
    SlotFile mine (file, testLayout, "a test file"), theirs (file, testLayout, "a test file");
    juce::MemoryBlock image;
    ASSERT_TRUE (mine.read (image));
    const Slot a { 'a' }, b { 'b' };
    ASSERT_TRUE (mine.write (std::vector<std::pair<int, Slot>> { { 2, a } }));
    ASSERT_TRUE (theirs.read (image));
    ASSERT_TRUE (theirs.write (std::vector<std::pair<int, Slot>> { { 0, b } }));

    const auto bytes = bytesOf (file);
    ASSERT_EQ (bytes.getSize(), testLayout.fileSize());
    EXPECT_EQ ((testLayout.slotAt<Slot> (bytes.getData(), bytes.getSize(), 0)), b);
    EXPECT_EQ ((testLayout.slotAt<Slot> (bytes.getData(), bytes.getSize(), 1)), Slot {});
    EXPECT_EQ ((testLayout.slotAt<Slot> (bytes.getData(), bytes.getSize(), 2)), a);

    // Cut short by someone since it was read: nothing is written into it, and the problem is said.
    ASSERT_TRUE (file.replaceWithData (&testHeader, sizeof testHeader));
    EXPECT_FALSE (mine.write (std::vector<std::pair<int, Slot>> { { 1, a } }));
    EXPECT_TRUE (mine.getProblem().contains ("cannot be written")) << mine.getProblem();
    EXPECT_EQ (file.getSize(), static_cast<juce::int64> (sizeof testHeader));
}

TEST (SlotFile, ALeftFileIsTrustedOnlyWhileNothingCanHaveWrittenIt)
{
    TemporaryHome home;
    const auto file = home.path().getChildFile ("slots");
    SlotFile slots (file, testLayout, "a test file");
    juce::MemoryBlock image;
    ASSERT_TRUE (slots.read (image));
    const auto path = std::filesystem::path (file.getFullPathName().toStdString());
    const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::seconds (10);

    EXPECT_FALSE (slots.looksAsLeft()); // nothing noted yet
    slots.noteAsLeft();
    EXPECT_FALSE (slots.looksAsLeft()); // written a moment ago: a write now could keep its time
    std::filesystem::last_write_time (path, longAgo);
    slots.noteAsLeft();
    EXPECT_TRUE (slots.looksAsLeft());

    // Another process writes a slot: the time moves, though the size does not.
    ASSERT_TRUE (slots.write (std::vector<std::pair<int, Slot>> { { 3, Slot { 'x' } } }));
    EXPECT_FALSE (slots.looksAsLeft());
    std::filesystem::last_write_time (path, longAgo);
    slots.noteAsLeft();
    ASSERT_TRUE (slots.looksAsLeft());
    slots.forgetNote();
    EXPECT_FALSE (slots.looksAsLeft());

    // A heartbeat is fresh only within the staleness either side of now, whatever a file says.
    constexpr juce::int64 now = 1'000'000;
    for (const auto& [heartbeat, fresh] : std::initializer_list<std::pair<std::int64_t, bool>> {
             { now, true }, { now - SlotFile::staleAfterMs + 1, true }, { now - SlotFile::staleAfterMs, false },
             { now + SlotFile::staleAfterMs - 1, true }, { now + SlotFile::staleAfterMs, false },
             { std::numeric_limits<std::int64_t>::min(), false }, { std::numeric_limits<std::int64_t>::max(), false } })
        EXPECT_EQ (SlotFile::isFresh (heartbeat, now), fresh) << heartbeat;
}
