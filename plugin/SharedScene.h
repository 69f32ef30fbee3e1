#pragma once

// The scene across processes: hosts that run plug-ins in separate processes (a sandbox per plug-in,
// a "dedicated process") split the in-process scene. Each process keeps its instances' sources in
// slots of one small file in the user's folder, mapped into memory by every process, and reads the
// others' from there. Nothing listens on the network and nothing has to be started.
//
// A slot is written only by the process that owns it (a seqlock lets readers skip a slot caught
// mid-write) and renewed every few hundred milliseconds; a slot not renewed for two seconds belongs
// to a process that is gone, and is neither shown nor kept. The file is outside input: every
// value read from it is checked, and a file of another size or kind is left alone, unused.

#include "SceneRegistry.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace tessaravine
{

class SharedScene
{
public:
    static constexpr int slotCount = 128;
    static constexpr juce::int64 staleAfterMs = 2000;

    // Maps the file, creating it if there is none; isOpen() says whether that worked.
    explicit SharedScene (juce::File file);
    ~SharedScene();

    // <user application data>/Vantol Audio/Tessaravine/Scene.shared
    static juce::File defaultFile();

    bool isOpen() const noexcept { return slots != nullptr; }

    // Writes this process's sources into its slots (claiming or giving back slots as instances come
    // and go). Message thread.
    void publish (const std::vector<SceneSource>& ours);
    // The sources of every other live process.
    std::vector<SceneSource> othersSources() const;

    struct Slot;

private:
    bool claim (int order, int& index);
    void release (int index);

    juce::File file;
    std::unique_ptr<juce::MemoryMappedFile> mapping;
    Slot* slots = nullptr;
    std::uint32_t processToken = 0;
    std::vector<std::pair<int, int>> claimed; // (instance order, slot index)

    JUCE_DECLARE_NON_COPYABLE (SharedScene)
};
} // namespace tessaravine
