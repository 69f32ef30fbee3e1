// The renderer reuses what a settled placement decides; the straightforward path, which
// recomputes everything every sample, is the oracle it must match.
#include "renderer/BinauralRenderer.h"

#include <gtest/gtest.h>

namespace
{
// Holds the values the renderer reads through pointers, so it must stay in place and outlive any
// renderer built from pointers().
struct Targets
{
    std::atomic<float> x { 0.0f }, y { 0.12f }, source { 180.0f }, listener { 0.0f }, blur { 0.55f };
    PlacementTargets pointers() { return { &x, &y, &source, &listener, &blur }; }
};

// The order of the members matters: targets is constructed before the renderer that takes its
// addresses, and destroyed after it.
struct Rig
{
    Targets targets;
    BinauralRenderer renderer { targets.pointers() };
};

// Draws five numbers in a fixed order, so two generators with the same seed give two rigs the same
// placement.
void randomise (Targets& t, juce::Random& r)
{
    // On the parameters' grids, as a host's automation would leave them.
    const auto grid = [&r] (float lo, float hi, float step) {
        // Rounds to the nearest step: a draw of 0.25 on -1 to 1 in steps of 0.001 is 500 steps up,
        // or -0.5.
        return lo + step * std::floor ((hi - lo) * r.nextFloat() / step + 0.5f);
    };
    t.x = grid (-1.0f, 1.0f, 0.001f);
    t.y = grid (-1.0f, 1.0f, 0.001f);
    t.source = grid (-180.0f, 180.0f, 0.01f);
    t.listener = grid (-180.0f, 180.0f, 0.01f);
    t.blur = grid (0.0f, 1.0f, 0.001f);
}
} // namespace

TEST (RendererOracle, MatchesTheStraightforwardPathUnderAutomation)
{
    struct Case
    {
        double rate;
        int blockSize;
        int moveEveryBlocks; // 0: settled after the first block
    };
    const Case cases[] = { { 44100.0, 64, 1 },  { 48000.0, 512, 3 }, { 96000.0, 31, 7 },
                           { 22050.0, 1, 40 },  { 48000.0, 128, 0 }, { 192000.0, 4096, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, blocks of " << c.blockSize);
        Rig optimised, oracle;
        oracle.renderer.setReuseOfSettledPlacement (false);
        juce::Random random (static_cast<juce::int64> (c.rate) + c.blockSize);
        randomise (optimised.targets, random);
        // Atomics cannot be copied as a struct, so each value is carried over by hand. This comes
        // before prepare so that both renderers start from the same placement; in the settled
        // cases it is also the last write to the targets.
        for (auto* t : { &oracle.targets })
        {
            t->x = optimised.targets.x.load();
            t->y = optimised.targets.y.load();
            t->source = optimised.targets.source.load();
            t->listener = optimised.targets.listener.load();
            t->blur = optimised.targets.blur.load();
        }
        optimised.renderer.prepare (c.rate);
        oracle.renderer.prepare (c.rate);

        const int totalSamples = static_cast<int> (c.rate * 0.75);
        std::vector<float> in (static_cast<size_t> (c.blockSize)), a[2], b[2];
        for (auto* v : { &a[0], &a[1], &b[0], &b[1] })
            v->resize (static_cast<size_t> (c.blockSize));

        double worst = 0.0;
        int block = 0;
        for (int done = 0; done < totalSamples; done += c.blockSize, ++block)
        {
            if (c.moveEveryBlocks > 0 && block % c.moveEveryBlocks == 0)
            {
                // Seeding both generators with the block number moves both rigs alike, and leaves
                // the noise sequence independent of how often they move.
                juce::Random step (block);
                randomise (optimised.targets, step);
                juce::Random same (block);
                randomise (oracle.targets, same);
            }
            for (auto& s : in)
                s = random.nextFloat() * 2.0f - 1.0f;

            // Both renderers get the same input, settings and block length, so the reuse switch is
            // the one difference between them.
            const BlockSettings settings { 1.0f, 6.0f };
            optimised.renderer.render (in.data(), in.data(), a[0].data(), a[1].data(), c.blockSize, settings);
            oracle.renderer.render (in.data(), in.data(), b[0].data(), b[1].data(), c.blockSize, settings);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    worst = std::max (worst, static_cast<double> (std::abs (a[ch][(size_t) i] - b[ch][(size_t) i])));
            // A settled placement must reuse exactly what the oracle recomputes, so no tolerance
            // is allowed here; stopping at once names the first block that differs. Moving
            // placements are held only to the bound after the loop.
            if (c.moveEveryBlocks == 0)
                ASSERT_EQ (a[0], b[0]) << "settled output must match bit for bit, block " << block;
        }
        // The largest difference over both channels and the whole run, about 120 dB below full
        // scale.
        EXPECT_LE (worst, 1e-6);
    }
}
