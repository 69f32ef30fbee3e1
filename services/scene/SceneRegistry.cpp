#include "SceneRegistry.h"

#include "services/ProcessWide.h"
#include "SceneRequests.h"
#include "SharedScene.h"

#include <algorithm>
#include <cmath>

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

    // An edit was asked of another process: a turn now, not at the next tick.
    void wake() { notify(); }

private:
    void run() override
    {
        // A file that cannot be used now (another program's, a full disk, the lock held at start)
        // is tried again, less often, for as long as the process lives: the scene comes back by
        // itself once the file is usable. A drag wakes it with every move, but it takes a turn
        // at most every `minimumTurnMs`.
        constexpr int minimumTurnMs = 15;
        while (! threadShouldExit())
        {
            const auto started = juce::Time::getMillisecondCounter();
            wait (registry.publishAcrossProcesses() ? 1000 / publishHz : retryMs);
            const auto elapsed = static_cast<int> (juce::Time::getMillisecondCounter() - started);
            if (elapsed < minimumTurnMs && ! threadShouldExit())
                sleep (minimumTurnMs - elapsed);
        }
    }

    SceneRegistry& registry;
};

SceneRegistry::SceneRegistry (juce::File file) : sharedFile (std::move (file)) {}

SceneRegistry::~SceneRegistry()
{
    publisher.reset();
    requests.reset();
    acrossProcesses.reset();
}

void SceneRegistry::shareAcrossProcesses()
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (publisher != nullptr)
        return;
    acrossProcesses = std::make_unique<SharedScene> (sharedFile);
    requests = std::make_unique<SceneRequests> (SceneRequests::fileBeside (sharedFile), acrossProcesses->getProcessToken());
    publisher = std::make_unique<Publisher> (*this);
}

bool SceneRegistry::publishAcrossProcesses()
{
    // The files are the publisher's alone: windows read what it last saw, and never wait on the disk.
    localSourcesInto (publishing);
    const bool usable = acrossProcesses->publish (publishing);
    auto asked = requests->exchange();
    {
        const std::lock_guard<std::mutex> lock (mutex);
        othersSeen = acrossProcesses->othersSources();
        sharingProblem = acrossProcesses->getProblem();
        if (sharingProblem.isEmpty())
            sharingProblem = requests->getProblem();
    }

    // Made on the message thread, as the instance's own window makes its edits.
    if (! asked.empty())
        juce::MessageManager::callAsync ([scene = weak_from_this(), asked = std::move (asked)] {
            if (const auto alive = scene.lock())
                for (const auto& e : asked)
                    alive->edit (e.order, e.edit);
        });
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
    entries.push_back ({ ++made, values, {}, {}, std::move (takeEdit), {} });
    entries.back().nameFromTrack ({});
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
            e.nameFromTrack (name);
            e.colour = colour;
        }
}

bool SceneRegistry::askAnotherProcess (juce::int64 key, const SourceEdit& sourceEdit) const
{
    SceneRequests* asking = nullptr;
    Publisher* turns = nullptr;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const bool shown = std::any_of (othersSeen.begin(), othersSeen.end(), [key] (const SceneSource& s) { return s.key() == key; });
        // A source that has gone takes nothing more; a gesture already asked for is still ended.
        if (requests == nullptr || (! shown && sourceEdit.step != SourceEdit::Step::end))
            return false;
        asking = requests.get();
        turns = publisher.get();
    }
    asking->ask (static_cast<std::uint32_t> (key >> 32), static_cast<int> (key & 0xffffffff), sourceEdit);
    turns->wake();
    return true;
}

bool SceneRegistry::edit (juce::int64 key, const SourceEdit& sourceEdit) const
{
    if ((key >> 32) != 0)
        return askAnotherProcess (key, sourceEdit);
    const auto order = static_cast<int> (key & 0xffffffff);

    const std::lock_guard<std::recursive_mutex> noLeaving (editing);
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
    const std::lock_guard<std::mutex> lock (mutex); // taken before the requests' own, never after
    const auto asked = requests != nullptr ? requests->askedOfOthers() : std::map<juce::int64, SceneRequests::Asked> {};
    for (auto s : othersSeen)
    {
        // Where this process moves another's source, it is drawn where it was asked to be: under
        // the pointer at once, and not back where it was while its owner catches up.
        if (const auto found = asked.find (s.key()); found != asked.end())
        {
            const auto& a = found->second;
            const auto has = [&] (std::uint32_t field) { return (a.fields & field) != 0; };
            const auto sameTurn = [] (float p, float q) { return std::abs (std::remainder (p - q, 360.0f)) < 0.05f; };
            const bool caughtUp = a.finished
                                  && (! has (SourceEdit::position)
                                      || (std::abs (a.x - s.x) < 0.002f && std::abs (a.y - s.y) < 0.002f))
                                  && (! has (SourceEdit::sourceDirection) || sameTurn (a.sourceDegrees, s.sourceDegrees))
                                  && (! has (SourceEdit::listenerDirection) || sameTurn (a.listenerDegrees, s.listenerDegrees));
            if (! caughtUp)
            {
                if (has (SourceEdit::position))
                    s.x = a.x, s.y = a.y;
                if (has (SourceEdit::sourceDirection))
                    s.sourceDegrees = a.sourceDegrees;
                if (has (SourceEdit::listenerDirection))
                    s.listenerDegrees = a.listenerDegrees;
            }
        }
        all.push_back (s);
    }
    return all;
}

std::vector<SceneSource> SceneRegistry::localSources() const
{
    std::vector<SceneSource> all;
    localSourcesInto (all);
    return all;
}

void SceneRegistry::localSourcesInto (std::vector<SceneSource>& all) const
{
    const auto read = [] (const std::atomic<float>* value) { return value->load (std::memory_order_relaxed); };

    const std::lock_guard<std::mutex> lock (mutex);
    all.resize (entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        auto& s = all[i];
        s.order = e.order;
        s.name = e.shownName; // shares the entry's text
        s.colour = e.colour;
        s.x = read (e.values.x);
        s.y = read (e.values.y);
        s.sourceDegrees = read (e.values.sourceDirection);
        s.listenerDegrees = read (e.values.listenerDirection);
        s.bypassed = read (e.values.bypass) >= 0.5f || e.values.hostBypassed->load (std::memory_order_relaxed);
        s.listenerLinked = e.values.listenerLinked != nullptr && e.values.listenerLinked->load (std::memory_order_relaxed);
        s.process = 0;
    }
}
} // namespace tessaravine
