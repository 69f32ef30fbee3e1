#pragma once

// Edits asked of sources that live in other processes: a window in one host process drags a
// source whose instance another process runs (hosts that sandbox each plug-in). The asking
// process keeps its latest request for each such source in a slot of its own in a small file
// beside the scene file; the owning process reads the requests for its sources with every turn
// and makes them on its message thread as that instance's own gesture, so its host records them
// on its track. A slot holds the latest values only: the owner opens a gesture on the first
// request it sees, follows the values, and closes it at the request's end or when the slot goes
// (a process that quits mid-drag). The file is outside input: every request read is checked, and
// one for a source that has gone is dropped.

#include "SceneRegistry.h"
#include "SlotFile.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace tessaravine
{

class SceneRequests
{
public:
    static constexpr int slotCount = 128;
    // How long a finished request stays for its owner to read (it reads many times a second).
    static constexpr juce::int64 keepFinishedMs = 1000;

    SceneRequests (juce::File file, std::uint32_t processToken);
    // Gives this process's slots back; an owner closes any gesture they held open.
    ~SceneRequests();

    // Scene.requests, beside the scene file.
    static juce::File fileBeside (const juce::File& sceneFile);

    // Asks the process `process` for an edit of its instance `order`. Any thread.
    void ask (std::uint32_t process, int order, const SourceEdit& edit);

    // What this process has asked of a source and not yet seen through: the values of its
    // latest request, while its gesture is open or since it ended.
    struct Asked
    {
        std::uint32_t fields = 0; // which of the values were asked for
        float x = 0, y = 0, sourceDegrees = 0, listenerDegrees = 0;
        bool finished = false;
    };
    std::map<juce::int64, Asked> askedOfOthers() const; // by the source's key

    // An edit this process is asked to make, on its instance `order`.
    struct Edit
    {
        int order = 0;
        SourceEdit edit;
    };

    // One turn, under the file's lock: writes this process's requests and reads those for it.
    // Returns the edits to make here, in the order to make them; none where the lock was held
    // by another process (the next turn has them) or the file cannot be used.
    std::vector<Edit> exchange();
    juce::String getProblem() const;

    // What the bytes of a requests file are (see SlotFile).
    static SlotFile::Contents classify (const void* bytes, size_t size) noexcept;

    // One request in a file, as read: only the live ones for `ownProcess`, each value checked.
    struct Request
    {
        std::uint32_t requester = 0;
        std::uint32_t sequence = 0;
        juce::int64 changedMs = 0;
        int order = 0;
        bool finished = false;
        std::uint32_t fields = 0;
        float x = 0, y = 0, sourceDegrees = 0, listenerDegrees = 0;
    };
    static std::vector<Request> requestsIn (const void* bytes, size_t size, std::uint32_t ownProcess, juce::int64 nowMs);

    // The gestures an owner has open for the requests it read: what each new request adds.
    class Gestures
    {
    public:
        // The edits that the live requests of this turn ask for since the last turn: a gesture
        // opened on a request first seen, the latest values, the end; and the end of every
        // gesture whose request is gone. Latest change last.
        std::vector<Edit> follow (std::vector<Request> live);

    private:
        struct Open
        {
            std::uint32_t sequence = 0;
            std::uint32_t fields = 0;
        };
        std::map<std::pair<std::uint32_t, int>, Open> open; // by (requester, order)
    };

private:
    struct Outgoing
    {
        std::uint32_t sequence = 0;
        juce::int64 changedMs = 0;
        std::uint32_t fields = 0;    // the values asked for
        std::uint32_t open = 0;      // the fields whose gesture is open
        juce::int64 finishedMs = 0;  // 0 while open
        int slot = -1;
        float x = 0, y = 0, sourceDegrees = 0, listenerDegrees = 0;
    };
    bool takeTurn (std::vector<Edit>& edits);

    const std::uint32_t processToken;
    SlotFile slotFile;

    mutable std::mutex mutex; // around what is asked, shared by the asking and the publishing thread
    std::map<juce::int64, Outgoing> outgoing; // by the source's key

    Gestures gestures; // the turn's thread alone uses it
    juce::int64 lastTurnMs = 0;

    JUCE_DECLARE_NON_COPYABLE (SceneRequests)
};
} // namespace tessaravine
