#pragma once

// A small file of fixed-size slots behind a header, shared by the processes of one user: the
// scene's sources and the edits asked of them. Each process writes only its own slots, in place,
// and reads the whole file, under the file's inter-process lock (which the caller holds, with
// FileLock). Anyone may truncate, replace or delete the file at any moment: one of ours that
// is missing, cut short or grown is made whole with what it holds; one that is someone else's
// is left alone, unused, and the reason is given.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace tessaravine
{

class SlotFile
{
public:
    // What every file of ours starts with: its kind, and the size of its table.
    struct Header
    {
        char magic[8];
        std::uint32_t slotCount;
        std::uint32_t slotSize;
    };

    struct Layout
    {
        const void* header = nullptr; // the bytes every file of ours starts with
        size_t headerSize = 0;
        size_t slotSize = 0;
        int slotCount = 0;

        size_t fileSize() const noexcept { return headerSize + slotSize * static_cast<size_t> (slotCount); }
        size_t offsetOf (int slot) const noexcept { return headerSize + slotSize * static_cast<size_t> (slot); }

        // Slot `index` as `bytes` hold it; one they hold only part of is all zero: free.
        template <typename Slot>
        Slot slotAt (const void* bytes, size_t size, int index) const noexcept
        {
            Slot slot {};
            if (offsetOf (index) + sizeof (Slot) <= size)
                std::memcpy (&slot, static_cast<const char*> (bytes) + offsetOf (index), sizeof slot);
            return slot;
        }
    };

    // A slot is renewed with every turn of its owner; one not renewed for this long belongs to a
    // process that is gone, and is neither shown nor kept.
    static constexpr juce::int64 staleAfterMs = 2000;
    // A turn with nothing new to write or read is skipped, up to this long after the last one
    // taken: well within staleAfterMs, so the slots an owner renews then stay live for the others.
    static constexpr juce::int64 renewAfterMs = staleAfterMs / 4;
    // Renewed within the last `staleAfterMs`, by a clock that may be anything in a hostile file.
    static bool isFresh (std::int64_t heartbeatMs, juce::int64 now) noexcept
    {
        return heartbeatMs > now - staleAfterMs && heartbeatMs < now + staleAfterMs;
    }

    // What the bytes of a file are: a whole one of ours, one of ours that was cut short (a full
    // disk, a copy under way) or grew, or another program's.
    enum class Contents
    {
        whole,
        oursButBroken,
        notOurs
    };
    static Contents classify (const Layout& layout, const void* bytes, size_t size) noexcept;

    // `kind` names what the file is in a problem: "a Tessaravine scene file".
    SlotFile (juce::File file, Layout layout, juce::String kind);

    // The whole file, made whole first where it is ours but broken (replaced in one step, so no
    // process ever reads a partial file of ours; on a full disk the old one stays). False, with
    // the problem, where it cannot be used.
    bool read (juce::MemoryBlock& image);
    // Writes these slots in place, only into the whole file `read` gave (it may have been
    // replaced since; the next turn sees the new one).
    template <typename Slot>
    bool write (const std::vector<std::pair<int, Slot>>& slots)
    {
        placed.clear();
        for (const auto& [index, slot] : slots)
            placed.emplace_back (index, &slot);
        return write (placed);
    }
    bool write (const std::vector<std::pair<int, const void*>>& slots);

    // Whether nobody can have written the file since the last turn finished with it (noteAsLeft,
    // under the lock): it has the size and modification time it had then, and that time was
    // already well past, so a later write would have changed it. A turn with nothing of its own
    // to write can then leave the file alone. Checks without opening it.
    bool looksAsLeft() const;
    void noteAsLeft();
    // Forgets the note: the next turn reads the file whatever it looks like.
    void forgetNote() noexcept { trustedNote = false; }

    const juce::File& getFile() const noexcept { return file; }
    const juce::String& getProblem() const noexcept { return problem; }

private:
    const juce::File file;
    const Layout layout;
    const juce::String kind;
    juce::String problem;
    std::vector<std::pair<int, const void*>> placed; // kept from write to write
    const std::filesystem::path path;
    std::uintmax_t leftSize = 0;
    std::filesystem::file_time_type leftModified {};
    bool trustedNote = false;
};
} // namespace tessaravine
