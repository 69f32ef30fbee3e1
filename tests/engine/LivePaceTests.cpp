// Telling a live host from one that renders offline without saying so, by its pace alone.
#include "engine/LivePace.h"

#include <gtest/gtest.h>

#include <vector>

using tessaravine::LivePace;

namespace
{
// A host's calls: blocks of `blockSeconds` of audio, `pace` times faster than the clock, for
// `seconds` of the clock; returns whether each block was judged live.
struct Host
{
    LivePace pace;
    double clock = 1000.0;

    std::vector<bool> play (double blockSeconds, double speed, double seconds)
    {
        std::vector<bool> live;
        for (const auto end = clock + seconds; clock < end; clock += blockSeconds / speed)
            live.push_back (pace.blockIsLive (blockSeconds, clock));
        return live;
    }
};

int firstLive (const std::vector<bool>& live)
{
    for (size_t i = 0; i < live.size(); ++i)
        if (live[i])
            return static_cast<int> (i);
    return -1;
}

bool allLiveFrom (const std::vector<bool>& live, size_t from)
{
    for (size_t i = from; i < live.size(); ++i)
        if (! live[i])
            return false;
    return true;
}
} // namespace

TEST (LivePace, LiveHostsAreLiveAfterHalfASecondAndRacingOnesNever)
{
    struct Case
    {
        const char* what;
        double blockSeconds, speed;
        bool live;
    };
    const Case cases[] = {
        { "64 samples at 48 kHz, live", 64 / 48000.0, 1.0, true },
        { "8,192 samples at 44.1 kHz, live", 8192 / 44100.0, 1.0, true },
        { "a live host a little ahead of itself", 256 / 48000.0, 1.3, true },
        { "lv2apply's one frame a run, 20 times the clock", 1 / 48000.0, 20.0, false },
        { "an offline bounce at twice the clock", 512 / 48000.0, 2.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Host host;
        const auto live = host.play (c.blockSeconds, c.speed, 3.0);
        if (! c.live)
        {
            EXPECT_EQ (firstLive (live), -1);
            continue;
        }
        // Watched for half a second of the clock, then live for good.
        const auto first = firstLive (live);
        ASSERT_GE (first, 0);
        EXPECT_NEAR (first * c.blockSeconds / c.speed, LivePace::windowSeconds, c.blockSeconds + 1e-9);
        EXPECT_TRUE (allLiveFrom (live, static_cast<size_t> (first)));
    }
}

TEST (LivePace, BurstsPausesAndBouncesBetweenLivePlaying)
{
    Host host;
    const double block = 512 / 48000.0;
    host.play (block, 1.0, 1.0);

    // A host that fills 0.2 s ahead at once (anticipative processing) stays live.
    EXPECT_TRUE (allLiveFrom (host.play (block, 1000.0, 0.0002), 0));
    EXPECT_TRUE (allLiveFrom (host.play (block, 1.0, 1.0), 0));

    // An offline bounce in the same instance, undeclared: its head is out within a tenth of a second...
    const auto bounce = host.play (block, 10.0, 2.0);
    int stillLive = 0;
    while (stillLive < static_cast<int> (bounce.size()) && bounce[static_cast<size_t> (stillLive)])
        ++stillLive;
    EXPECT_LT (stillLive * block / 10.0, 0.1);
    EXPECT_EQ (firstLive (std::vector<bool> (bounce.begin() + stillLive, bounce.end())), -1);

    // ... and back within half a second of playing live again.
    const auto after = host.play (block, 1.0, 2.0);
    const auto back = firstLive (after);
    ASSERT_GE (back, 0);
    EXPECT_LE (back * block, LivePace::windowSeconds + block);
    EXPECT_TRUE (allLiveFrom (after, static_cast<size_t> (back)));

    // A host that stopped calling for a while (a track with nothing to play) is live at once.
    host.clock += 30.0;
    EXPECT_TRUE (allLiveFrom (host.play (block, 1.0, 0.2), 0));

    // Prepared again: watched again.
    host.pace.reset();
    EXPECT_EQ (firstLive (host.play (block, 1.0, 0.4)), -1);
}
