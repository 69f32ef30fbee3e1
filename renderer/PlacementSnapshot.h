#pragma once

#include <atomic>

// The renderer's smoothed placement, as the editor's source map draws it.
struct PlacementSnapshot
{
    float x = 0.0f;
    float y = 0.12f;
    float distanceMetres = 0.68f;
    float azimuth = 0.0f;
    float sourceFacing = 0.0f;
    float listenerFacing = 0.0f;
    float blur = 0.55f;
    float behindListener = 0.0f;
    float awayFromListener = 0.0f;
};

// Written by the audio thread once per rendered sample and copied by the message thread
// without a lock. Each field is atomic on its own: a copy may mix two consecutive samples,
// which only affects one painted frame, and the audio thread never waits.
class SharedPlacementSnapshot
{
public:
    void store (const PlacementSnapshot& s) noexcept
    {
        set (x, s.x);
        set (y, s.y);
        set (distanceMetres, s.distanceMetres);
        set (azimuth, s.azimuth);
        set (sourceFacing, s.sourceFacing);
        set (listenerFacing, s.listenerFacing);
        set (blur, s.blur);
        set (behindListener, s.behindListener);
        set (awayFromListener, s.awayFromListener);
    }

    PlacementSnapshot load() const noexcept
    {
        return { get (x),
                 get (y),
                 get (distanceMetres),
                 get (azimuth),
                 get (sourceFacing),
                 get (listenerFacing),
                 get (blur),
                 get (behindListener),
                 get (awayFromListener) };
    }

private:
    using Field = std::atomic<float>;
    static_assert (Field::is_always_lock_free);

    static void set (Field& f, float v) noexcept { f.store (v, std::memory_order_relaxed); }
    static float get (const Field& f) noexcept { return f.load (std::memory_order_relaxed); }

    static inline const PlacementSnapshot initial {};
    Field x { initial.x }, y { initial.y }, distanceMetres { initial.distanceMetres },
        azimuth { initial.azimuth }, sourceFacing { initial.sourceFacing },
        listenerFacing { initial.listenerFacing }, blur { initial.blur },
        behindListener { initial.behindListener }, awayFromListener { initial.awayFromListener };
};
