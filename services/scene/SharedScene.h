#pragma once

// The scene across processes: hosts that run plug-ins in separate processes (a sandbox per plug-in,
// a "dedicated process") split the in-process scene. Each process keeps its instances' sources in
// slots of one small file in the user's folder, and reads the others' from there. Nothing listens
// on the network and nothing has to be started.
//
// The file is read and written with ordinary file calls under an inter-process lock, never mapped
// into memory: anyone may truncate, replace or delete it at any moment (a backup restore, a
// settings sync, a user tidying the folder), and a mapped file that shrinks kills the process
// that touches it. A slot is written only by the process that owns it and renewed with every
// turn (SceneRegistry::publishHz); a slot not renewed for two seconds belongs to a process that
// is gone, and is neither shown nor kept. The file is outside input: every value read from it is
// checked. One of ours that is missing, cut short or grown is made whole again; one that is
// someone else's is left alone, unused, and the reason is given.

#include "SceneRegistry.h"
#include "SlotFile.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tessaravine
{

class SharedScene
{
public:
    static constexpr int slotCount = 128;
    static constexpr juce::int64 staleAfterMs = SlotFile::staleAfterMs;
    // A turn with nothing new (none of this process's sources changed, and the file is as the last
    // turn left it) is skipped until the slots are due to be renewed.
    static constexpr juce::int64 renewAfterMs = SlotFile::renewAfterMs;

    // Nothing is read or written before the first turn.
    explicit SharedScene (juce::File file);
    // Gives this process's slots back.
    ~SharedScene();

    // <user application data>/Vantol Audio/Tessaravine/Scene.shared
    static juce::File defaultFile();

    // One turn, under the file's lock: makes the file whole if it is ours and broken, writes this
    // process's sources into its slots (claiming or giving back slots as instances come and go),
    // and reads every other live process's. Returns whether the file could be used; a turn that
    // finds the lock held by another process changes nothing and answers as the last one did.
    bool publish (const std::vector<SceneSource>& ours);
    // Whether the last turn taken wrote these sources as they are.
    bool alreadyPublished (const std::vector<SceneSource>& ours) const noexcept;
    bool isUsable() const noexcept { return usable; }
    // Why the last turn could not use the file ("is not a Tessaravine scene file", ...), naming
    // the file; empty when it could.
    juce::String getProblem() const { return problem; }
    // This process's name in the file: the `process` of its sources as the others see them.
    std::uint32_t getProcessToken() const noexcept { return processToken; }
    // The other processes' sources as the last turn read them.
    const std::vector<SceneSource>& othersSources() const noexcept { return others; }

    // What the bytes of a scene file are: a whole one of ours, one of ours that was cut short
    // (a full disk, a copy under way) or grew, or another program's.
    using Contents = SlotFile::Contents;
    static Contents classify (const void* bytes, size_t size) noexcept;
    // The sources of live processes other than `ownProcess` in a file's bytes (a short file has
    // the slots it holds), each value checked: what is implausible is left out.
    static std::vector<SceneSource> sourcesIn (const void* bytes, size_t size, std::uint32_t ownProcess, juce::int64 nowMs);

private:
    bool takeTurn (const std::vector<SceneSource>& ours);
    // Which slots this process writes this turn, claiming free or stale ones for new instances:
    // into `writes`.
    void assignSlots (const std::vector<SceneSource>& ours, juce::int64 now);
    // Gives back the slots in `givenBack` and writes `writes`, into the file `image` was read from.
    bool writeSlots (juce::int64 now);

    const juce::File file;
    const std::uint32_t processToken;
    SlotFile slotFile;
    std::vector<std::pair<int, int>> claimed; // (instance order, slot index)
    std::vector<SceneSource> others;
    std::vector<SceneSource> published; // what the last turn taken wrote
    std::vector<std::pair<int, int>> claimedWhenWritten;
    // A turn's working lists, kept from turn to turn.
    juce::MemoryBlock image;
    std::vector<int> givenBack;
    std::vector<std::pair<int, const SceneSource*>> writes;
    std::vector<bool> taken;
    juce::int64 lastTurnMs = 0, lastWriteMs = 0;
    bool lastWriteHolds = false; // the last write went through, and wrote `published`
    bool usable = false;
    juce::String problem;

    JUCE_DECLARE_NON_COPYABLE (SharedScene)
};
} // namespace tessaravine
