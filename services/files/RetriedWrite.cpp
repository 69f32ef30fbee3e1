/*
 * Repeats failed writes from one shared thread until they succeed. Each owner registers an Entry;
 * schedule() merely sets its due flag, and the thread looks at the flags on every round, running
 * the attempt itself or posting it to the message thread. Attempts and stop() both take the
 * entry's running mutex, which isn't recursive, so an attempt must not call stop() on its own
 * owner.
 */
#include "RetriedWrite.h"

#include "services/ProcessWide.h"

#include <algorithm>
#include <vector>

namespace tessaravine
{

class RetriedWrite::Thread : private juce::Thread
{
public:
    Thread() : juce::Thread ("Tessaravine file retries") { startThread(); }
    ~Thread() override { stopThread (5000); }

    void add (std::shared_ptr<Entry> e)
    {
        const std::lock_guard<std::mutex> lock (listMutex);
        entries.push_back (std::move (e));
    }

    void remove (const std::shared_ptr<Entry>& e)
    {
        const std::lock_guard<std::mutex> lock (listMutex);
        entries.erase (std::remove (entries.begin(), entries.end(), e), entries.end());
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            wait (intervalMilliseconds);
            std::vector<std::shared_ptr<Entry>> now;
            {
                // Working on a copy keeps listMutex free during slow attempts, so owners can come
                // and go meanwhile. The shared pointers keep removed entries valid until the round
                // ends.
                const std::lock_guard<std::mutex> lock (listMutex);
                now = entries;
            }
            for (const auto& e : now)
                if (e->due.load() && ! threadShouldExit())
                    (e->where == Where::retryThread ? attempt (e) : handOver (e));
        }
    }

    static void attempt (const std::shared_ptr<Entry>& e)
    {
        const std::lock_guard<std::mutex> lock (e->running);
        // The flag is cleared before the attempt, not after, so a schedule() made while it runs is
        // kept and leads to another attempt.
        if (e->alive && e->due.exchange (false))
            if (! e->attempt())
                e->due = true;
    }

    // One attempt at a time waits on the message thread; the entry outlives it, so an owner gone
    // meanwhile leaves it nothing to run.
    static void handOver (const std::shared_ptr<Entry>& e)
    {
        if (e->handedOver.exchange (true))
            return;
        const auto posted = juce::MessageManager::callAsync ([e] {
            // Cleared first, so that a later round can post again if this attempt fails.
            e->handedOver = false;
            attempt (e);
        });
        // Nothing was queued, so the flag must be released or the entry would never be posted
        // again.
        if (! posted)
            e->handedOver = false;
    }

    std::mutex listMutex;
    std::vector<std::shared_ptr<Entry>> entries;
};

RetriedWrite::RetriedWrite (std::function<bool()> attempt, Where where)
    : entry (std::make_shared<Entry>()),
      thread (processWide<Thread> ([] { return std::make_shared<Thread>(); }))
{
    // Both fields are filled in before add(), since the thread may read the entry as soon as it is
    // listed.
    entry->attempt = std::move (attempt);
    entry->where = where;
    thread->add (entry);
}

RetriedWrite::~RetriedWrite()
{
    stop();
}

void RetriedWrite::schedule() noexcept
{
    entry->due = true;
}

void RetriedWrite::stop()
{
    {
        // Blocks until a running attempt is over. An attempt that gets the mutex afterwards, even
        // one already posted, finds alive false and does nothing.
        const std::lock_guard<std::mutex> lock (entry->running);
        entry->alive = false;
        entry->due = false;
    }
    thread->remove (entry);
}
} // namespace tessaravine
