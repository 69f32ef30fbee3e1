/*
 * Keeps the list of sources that the instances of one process add to a common scene, and joins it
 * with those of other processes. A Membership enters its values when built and withdraws them when
 * destroyed. A timer copies the list into a SharedScene, and sources() returns the local entries
 * followed by what that SharedScene reads from elsewhere. One mutex guards both the list and the
 * SharedScene pointer.
 */
#include "SceneRegistry.h"

#include "ProcessWide.h"
#include "SharedScene.h"

#include <algorithm>

namespace tessaravine
{

std::shared_ptr<SceneRegistry> SceneRegistry::shared()
{
    return processWide<SceneRegistry> ([] { return std::make_shared<SceneRegistry> (SharedScene::defaultFile()); });
}

SceneRegistry::SceneRegistry (juce::File file) : sharedFile (std::move (file))
{
    // The file is opened on the message thread, at the first tick: a process without a message
    // loop (the command-line render) neither opens nor publishes it.
    startTimerHz (publishHz);
}

SceneRegistry::~SceneRegistry()
{
    stopTimer();
    const std::lock_guard<std::mutex> lock (mutex);
    // Destroying the SharedScene publishes an empty list, which gives this process's slots back.
    acrossProcesses.reset();
}

void SceneRegistry::timerCallback()
{
    // localSources() locks the same mutex, which is not recursive, so it has to finish before the
    // lock below is taken.
    const auto ours = localSources();
    const std::lock_guard<std::mutex> lock (mutex);
    if (acrossProcesses == nullptr)
    {
        acrossProcesses = std::make_unique<SharedScene> (sharedFile);
        // A SharedScene that did not open is kept: its publish() and othersSources() return at
        // once.
        if (! acrossProcesses->isOpen())
            stopTimer(); // not ours to use: this process's scene alone
    }
    acrossProcesses->publish (ours);
}

SceneRegistry::Membership::Membership (Values values) : scene (shared()), order (scene->join (values)) {}

SceneRegistry::Membership::~Membership()
{
    scene->leave (order);
}

void SceneRegistry::Membership::setTrack (const juce::String& name, juce::Colour colour)
{
    scene->setTrack (order, name, colour);
}

int SceneRegistry::join (Values values)
{
    const std::lock_guard<std::mutex> lock (mutex);
    entries.push_back ({ ++made, values, {}, {} });
    return made;
}

void SceneRegistry::leave (int order)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Once this returns, localSources() no longer reads through the entry's value pointers, so
    // what they point to must live until then.
    entries.erase (std::remove_if (entries.begin(), entries.end(), [order] (const Entry& e) { return e.order == order; }),
                   entries.end());
}

void SceneRegistry::setTrack (int order, const juce::String& name, juce::Colour colour)
{
    const std::lock_guard<std::mutex> lock (mutex);
    for (auto& e : entries)
        if (e.order == order)
        {
            // A name of blanks alone becomes empty, and localSources() then shows "Source 3" for
            // order 3.
            e.trackName = name.trim();
            e.colour = colour;
        }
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
    if (acrossProcesses != nullptr)
        for (auto& other : acrossProcesses->othersSources())
            all.push_back (std::move (other));
    return all;
}

std::vector<SceneSource> SceneRegistry::localSources() const
{
    const auto read = [] (const std::atomic<float>* value) { return value->load (std::memory_order_relaxed); };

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
        // Either switch is enough: a bypass value of 0.5 counts as on and 0.49 does not, unless
        // the host's flag is set.
        s.bypassed = read (e.values.bypass) >= 0.5f || e.values.hostBypassed->load (std::memory_order_relaxed);
        all.push_back (s);
    }
    return all;
}
} // namespace tessaravine
