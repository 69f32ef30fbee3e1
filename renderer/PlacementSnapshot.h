#pragma once

#include "PlacementModel.h"

#include <atomic>

namespace tessaravine
{

// What the editor reads of the renderer's smoothed placement: the distance, in metres and on the
// model's 0..1 scale, for the source map's glow. (The map draws the source and listener from the
// parameters themselves.)
struct PlacementSnapshot
{
    float distanceMetres = 0.68f;
    float distanceNorm = (0.68f - model_facts::nearestMetres) / model_facts::distanceSpanMetres;
};

// Written by the audio thread as it renders and read by the message thread without a lock: the
// audio thread never waits.
class SharedPlacementSnapshot
{
public:
    // The two fields are each atomic: a reader may see them from two consecutive samples.
    void store (const PlacementSnapshot& s) noexcept
    {
        distanceMetres.store (s.distanceMetres, std::memory_order_relaxed);
        distanceNorm.store (s.distanceNorm, std::memory_order_relaxed);
    }
    PlacementSnapshot load() const noexcept
    {
        return { distanceMetres.load (std::memory_order_relaxed), distanceNorm.load (std::memory_order_relaxed) };
    }

private:
    static_assert (std::atomic<float>::is_always_lock_free);
    std::atomic<float> distanceMetres { PlacementSnapshot {}.distanceMetres };
    std::atomic<float> distanceNorm { PlacementSnapshot {}.distanceNorm };
};
} // namespace tessaravine
