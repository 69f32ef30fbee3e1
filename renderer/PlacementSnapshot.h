#pragma once

#include <atomic>

// What the editor reads of the renderer's smoothed placement: the distance, for the source map's
// glow. (The map draws the source and listener from the parameters themselves.)
struct PlacementSnapshot
{
    float distanceMetres = 0.68f;
};

// Written by the audio thread as it renders and read by the message thread without a lock: the
// audio thread never waits.
class SharedPlacementSnapshot
{
public:
    void store (const PlacementSnapshot& s) noexcept { distanceMetres.store (s.distanceMetres, std::memory_order_relaxed); }
    PlacementSnapshot load() const noexcept { return { distanceMetres.load (std::memory_order_relaxed) }; }

private:
    static_assert (std::atomic<float>::is_always_lock_free);
    std::atomic<float> distanceMetres { PlacementSnapshot {}.distanceMetres };
};
