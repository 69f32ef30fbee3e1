#pragma once

#include <atomic>

namespace tessaravine
{

// A host must never run two threads through one instance's processing at once; some do. A call
// that finds another still inside renders nothing instead of changing what that one is using
// (the automation it reads points into the other call's queues). Nothing ever waits: this is
// no lock, and the audio thread stays real-time safe.
class OneThreadAtATime
{
public:
    class Turn
    {
    public:
        explicit Turn (OneThreadAtATime& g) noexcept : guard (g), entered (! g.busy.exchange (true, std::memory_order_acquire)) {}
        ~Turn()
        {
            if (entered)
                guard.busy.store (false, std::memory_order_release);
        }
        Turn (const Turn&) = delete;
        Turn& operator= (const Turn&) = delete;

        // False for the call that came while another was inside.
        bool isOurs() const noexcept { return entered; }

    private:
        OneThreadAtATime& guard;
        const bool entered;
    };

private:
    std::atomic<bool> busy { false };
};
} // namespace tessaravine
