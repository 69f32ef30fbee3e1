// The renderer against values that are not numbers: in the host's targets, in the block's
// settings, and in its own state. Whatever gets in, the output is finite, and a state that stopped
// being finite is found and cleared within the block it happened in.
#include "renderer/BinauralRenderer.h"
#include "support/StereoChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tessaravine;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 2048;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct Placement
{
    std::atomic<float> x { -0.3f }, y { 0.2f }, source { 180.0f }, listener { 0.0f }, blur { 0.55f };
    std::atomic<float>* all[5] = { &x, &y, &source, &listener, &blur };
    BinauralRenderer renderer { { &x, &y, &source, &listener, &blur } };
};

struct Output
{
    std::vector<float> left, right;
    bool finite() const { return testing_support::allFinite (left, right); }
    float peak() const { return testing_support::peakOf (left, right); }
};

Output renderBlock (BinauralRenderer& renderer, BlockSettings settings = {})
{
    Output out { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    std::vector<float> in (blockSize);
    for (int i = 0; i < blockSize; ++i)
        in[static_cast<size_t> (i)] = std::sin (0.05f * static_cast<float> (i)) * 0.5f;
    renderer.render (in.data(), in.data(), out.left.data(), out.right.data(), blockSize, settings);
    return out;
}
} // namespace

TEST (RendererRecovery, TargetsAndSettingsThatAreNotNumbersGiveAFiniteSound)
{
    for (int target = 0; target < 5; ++target)
        for (const auto bad : { notANumber, inf, -inf })
        {
            SCOPED_TRACE (testing::Message() << "target " << target << " = " << bad);
            Placement p;
            p.renderer.prepare (rate);
            renderBlock (p.renderer);
            p.all[target]->store (bad);
            for (int b = 0; b < 3; ++b)
            {
                const auto out = renderBlock (p.renderer);
                ASSERT_TRUE (out.finite());
                EXPECT_GT (out.peak(), 0.0f);
            }
        }

    for (const auto bad : { notANumber, inf, -inf })
    {
        SCOPED_TRACE (bad);
        Placement p;
        p.renderer.prepare (rate);
        for (const auto settings : { BlockSettings { bad, 0.0f }, BlockSettings { 1.0f, bad } })
            for (int b = 0; b < 3; ++b)
            {
                const auto out = renderBlock (p.renderer, settings);
                ASSERT_TRUE (out.finite());
                EXPECT_GT (out.peak(), 0.0f);
            }
    }
}

TEST (RendererRecovery, AStateThatStoppedBeingFiniteIsClearedWithinTheBlock)
{
    // Silence at an output gain past any float is 0 times infinity: the limiter's measure of it is
    // not a number, and so is its gain from then on, as in any stage that feeds back.
    Placement p;
    p.renderer.prepare (rate);
    renderBlock (p.renderer);
    Output poisoned { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    const std::vector<float> silence (blockSize, 0.0f);
    p.renderer.render (silence.data(), silence.data(), poisoned.left.data(), poisoned.right.data(), blockSize,
                       { 1.0f, 1.0e30f });
    EXPECT_TRUE (poisoned.finite());
    EXPECT_TRUE (std::isfinite (p.renderer.getLimiterGain (0)) && std::isfinite (p.renderer.getLimiterGain (1)));
    const auto shown = p.renderer.getSnapshot();
    EXPECT_TRUE (std::isfinite (shown.distanceMetres) && std::isfinite (shown.distanceNorm));

    const auto next = renderBlock (p.renderer);
    EXPECT_TRUE (next.finite());
    // Started again from silence: the source is heard again once its delay has passed.
    EXPECT_GT (next.peak(), 0.01f);
}
