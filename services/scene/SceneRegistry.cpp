/*
 * Keeps the list of this process's instances and hands windows snapshots of their sources.
 * Joining, leaving, track names and the list of others' sources all go through one mutex, which is
 * not recursive, so no method here calls another that takes it while holding it. A publishing
 * thread writes the local sources to the shared file and leaves what it read from other processes
 * for sources() to append. Edits go the other way, from a window to the owner's callback, under a
 * second lock that is taken before the mutex.
 */
#include "SceneRegistry.h"

#include "services/ProcessWide.h"
#include "SharedScene.h"

#include <algorithm>

namespace tessaravine
{

std::shared_ptr<SceneRegistry> SceneRegistry::shared()
{
    return processWide<SceneRegistry> ([] { return std::make_shared<SceneRegistry> (SharedScene::defaultFile()); });
}

class SceneRegistry::Publisher : private juce::Thread
{
public:
    explicit Publisher (SceneRegistry& r) : juce::Thread ("Tessaravine scene"), registry (r) { startThread(); }
    ~Publisher() override { stopThread (2000); }

private:
    // The pause comes after each turn: 1000 / 15 gives 66 whole milliseconds after a usable one,
    // 1000 after a failed one. Stopping the thread wakes it from the pause.
    void run() override
    {
        // A file that cannot be used now (another program's, a full disk, the lock held at start)
        // is tried again, less often, for as long as the process lives: the scene comes back by
        // itself once the file is usable.
        while (! threadShouldExit())
            wait (registry.publishAcrossProcesses() ? 1000 / publishHz : retryMs);
    }

    SceneRegistry& registry;
};

SceneRegistry::SceneRegistry (juce::File file) : sharedFile (std::move (file)) {}

SceneRegistry::~SceneRegistry()
{
    // The thread must stop first, as it uses acrossProcesses without a lock. Destroying that
    // object then gives this process's slots in the file back.
    publisher.reset();
    acrossProcesses.reset();
}

void SceneRegistry::shareAcrossProcesses()
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (publisher == nullptr)
        publisher = std::make_unique<Publisher> (*this);
}

bool SceneRegistry::publishAcrossProcesses()
{
    // The file is the publisher's alone: windows read what it last saw, and never wait on the disk.
    if (acrossProcesses == nullptr)
        acrossProcesses = std::make_unique<SharedScene> (sharedFile);
    // Done before the mutex is taken: localSources() locks it itself, and the file work may wait.
    const bool usable = acrossProcesses->publish (localSources());

    const std::lock_guard<std::mutex> lock (mutex);
    othersSeen = acrossProcesses->othersSources();
    sharingProblem = acrossProcesses->getProblem();
    return usable;
}

juce::String SceneRegistry::acrossProcessesProblem() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return sharingProblem;
}

SceneRegistry::Membership::Membership (Values values, bool acrossProcesses, EditTaker takeEdit)
    : scene (shared()), order (scene->join (values, std::move (takeEdit)))
{
    if (acrossProcesses)
        scene->shareAcrossProcesses();
}

SceneRegistry::Membership::~Membership()
{
    // Runs while `scene` still holds the registry, which may go with this last member.
    scene->leave (order);
}

void SceneRegistry::Membership::setTrack (const juce::String& name, juce::Colour colour)
{
    scene->setTrack (order, name, colour);
}

int SceneRegistry::join (Values values, EditTaker takeEdit)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Numbers are not reused: if 1 and 2 joined and 2 left, the next is 3, so an old key finds no
    // newcomer.
    entries.push_back ({ ++made, values, {}, {}, std::move (takeEdit) });
    return made;
}

void SceneRegistry::leave (int order)
{
    // Waits for an edit running on another thread. Same lock order as edit(), or the two could
    // deadlock.
    const std::lock_guard<std::recursive_mutex> noEditUnderway (editing);
    const std::lock_guard<std::mutex> lock (mutex);
    entries.erase (std::remove_if (entries.begin(), entries.end(), [order] (const Entry& e) { return e.order == order; }),
                   entries.end());
}

void SceneRegistry::setTrack (int order, const juce::String& name, juce::Colour colour)
{
    const std::lock_guard<std::mutex> lock (mutex);
    for (auto& e : entries)
        if (e.order == order)
        {
            // A name of spaces alone becomes empty, so localSources() falls back to "Source 3" for
            // order 3.
            e.trackName = name.trim();
            e.colour = colour;
        }
}

bool SceneRegistry::edit (juce::int64 key, const SourceEdit& sourceEdit) const
{
    // Sources of this process only, for now: their keys have no process in them.
    if ((key >> 32) != 0)
        return false;
    const auto order = static_cast<int> (key & 0xffffffff);

    const std::lock_guard<std::recursive_mutex> noLeaving (editing);
    // Copied out so the mutex is free during the call, which may lead back into sources() or
    // setTrack().
    EditTaker takeEdit;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (const auto& e : entries)
            if (e.order == order)
                takeEdit = e.takeEdit;
    }
    if (! takeEdit)
        return false;
    takeEdit (sourceEdit);
    return true;
}

int SceneRegistry::size() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return static_cast<int> (entries.size());
}

std::vector<SceneSource> SceneRegistry::sources() const
{
    auto all = localSources();
    const std::lock_guard<std::mutex> lock (mutex);
    all.insert (all.end(), othersSeen.begin(), othersSeen.end());
    return all;
}

std::vector<SceneSource> SceneRegistry::localSources() const
{
    const auto read = [] (const std::atomic<float>* value) { return value->load (std::memory_order_relaxed); };

    // Held through all the reads: leave() needs it too, so the pointers stay valid. Each value is
    // read whole, but x and y may come from different moments.
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<SceneSource> all;
    all.reserve (entries.size());
    for (const auto& e : entries)
    {
        SceneSource s;
        s.order = e.order;
        s.name = e.trackName.isNotEmpty() ? e.trackName : "Source " + juce::String (e.order);
        s.colour = e.colour;
        s.x = read (e.values.x);
        s.y = read (e.values.y);
        s.sourceDegrees = read (e.values.sourceDirection);
        s.listenerDegrees = read (e.values.listenerDirection);
        s.bypassed = read (e.values.bypass) >= 0.5f || e.values.hostBypassed->load (std::memory_order_relaxed);
        s.listenerLinked = e.values.listenerLinked != nullptr && e.values.listenerLinked->load (std::memory_order_relaxed);
        all.push_back (s);
    }
    return all;
}
} // namespace tessaravine
