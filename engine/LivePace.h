#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessaravine
{

// Whether a host is playing live, judged by its pace alone. Hosts that render offline without
// saying so (lv2apply, a script driving a plug-in, a host that leaves LV2's freeWheeling port
// alone) call for audio faster than the clock runs; a live host asks for no more than the time
// that passes, give or take the little it buffers ahead. So a host is live once it has been
// watched for half a second and asked, over the last half second, for at most one and a half
// times that much audio (and the block at hand). A host that pauses and comes back is live at
// once; a live host that once rendered offline is live again half a second after it slows down.
//
// Audio thread only: no allocation, no lock, no system call beyond the caller's clock.
class LivePace
{
public:
    static constexpr double windowSeconds = 0.5;
    static constexpr double fastestLivePace = 1.5;

    // Forgets what it has seen: the next half second is watched again.
    void reset() noexcept { watchedSince = -1.0; }

    // After a block of `audioSeconds`, at `nowSeconds` on a steady clock.
    bool blockIsLive (double audioSeconds, double nowSeconds) noexcept
    {
        const auto bucket = static_cast<std::int64_t> (nowSeconds / bucketSeconds);
        if (watchedSince < 0.0)
        {
            watchedSince = nowSeconds;
            audioIn.fill (0.0);
            lastBucket = bucket;
        }
        // Buckets the clock has passed since the last block start empty; a clock that went back
        // (none should) counts into the present one.
        for (auto b = lastBucket + 1; b <= bucket && b <= lastBucket + bucketCount; ++b)
            audioIn[static_cast<std::size_t> (b % bucketCount)] = 0.0;
        if (bucket > lastBucket)
            lastBucket = bucket;
        audioIn[static_cast<std::size_t> (lastBucket % bucketCount)] += audioSeconds;

        double asked = 0.0;
        for (const auto a : audioIn)
            asked += a;
        return nowSeconds - watchedSince >= windowSeconds && asked <= fastestLivePace * windowSeconds + audioSeconds;
    }

private:
    static constexpr int bucketCount = 10;
    static constexpr double bucketSeconds = windowSeconds / bucketCount;

    std::array<double, bucketCount> audioIn {};
    std::int64_t lastBucket = 0;
    double watchedSince = -1.0;
};
} // namespace tessaravine
