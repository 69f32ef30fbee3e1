#pragma once

// A change to one of the user's files that could not be written yet: another process held the
// file's lock, the disk was full, or the file exists but cannot be read and so is never written
// over. Every such change, of every kind of file, is tried again by one thread per process, twice
// a second, with or without a window, until it is written. An owner may go on any thread at any
// moment: once stop() (or the destructor) returns, no attempt of its runs or will run.

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tessaravine
{

class RetriedWrite
{
public:
    static constexpr int intervalMilliseconds = 500;

    // Where an attempt runs: on the retry thread itself (for owners that are safe on any thread),
    // or handed to the message thread (for owners that live there, and tell a window).
    enum class Where
    {
        retryThread,
        messageThread
    };

    // `attempt` tries once and answers whether nothing is left to write.
    RetriedWrite (std::function<bool()> attempt, Where where);
    ~RetriedWrite();

    // Tries again every half second from now until an attempt answers that nothing is left. Any
    // thread, also from inside an attempt.
    void schedule() noexcept;
    // Waits for an attempt under way, and lets none start after.
    void stop();

    // The retry thread, shared by every owner in the process; made for the first, gone with the last.
    class Thread;

    struct Entry
    {
        std::mutex running; // held while an attempt runs, and by stop()
        std::function<bool()> attempt;
        Where where;
        bool alive = true;
        std::atomic<bool> due { false };
        std::atomic<bool> handedOver { false }; // an attempt waits on the message thread
    };

private:
    std::shared_ptr<Entry> entry;
    std::shared_ptr<Thread> thread;

    JUCE_DECLARE_NON_COPYABLE (RetriedWrite)
};
} // namespace tessaravine
