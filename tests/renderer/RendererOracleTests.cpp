// The renderer reuses what a settled placement decides and renders four samples at a time; the
// reference renderer, which recomputes everything every sample, is the oracle it must match.
#include "renderer/BinauralRenderer.h"
#include "support/FourWideForms.h"
#include "support/ReferenceRenderer.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace tessaravine;

namespace
{
struct Targets
{
    std::atomic<float> x { 0.0f }, y { 0.12f }, source { 180.0f }, listener { 0.0f }, blur { 0.55f };
    PlacementTargets pointers() { return { &x, &y, &source, &listener, &blur }; }
};

template <typename Renderer>
struct Rig
{
    Targets targets;
    Renderer renderer { targets.pointers() };
};

void randomise (Targets& t, juce::Random& r)
{
    // On the parameters' grids, as a host's automation would leave them.
    const auto grid = [&r] (float lo, float hi, float step) {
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
        int moveEveryBlocks; // 0: settled from the start
        double seconds;
        bool monoInPlace;    // the plug-in's mono layout: one buffer is left input, right input and left output
    };
    // Long cases move, then rest until every smoother has come to rest, then move again.
    const Case cases[] = { { 44100.0, 64, 1, 0.75, false },     { 48000.0, 512, 3, 0.75, false },
                           { 96000.0, 31, 7, 0.75, true },      { 22050.0, 1, 40, 0.75, false },
                           { 48000.0, 128, 0, 0.75, true },     { 192000.0, 4096, 0, 0.75, false },
                           { 48000.0, 64, 1200, 3.0, false },   { 44100.0, 509, 150, 3.5, true } };

    for (const auto& form : testing_support::fourWideForms())
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, blocks of " << c.blockSize << ", moving every "
                                         << c.moveEveryBlocks << (c.monoInPlace ? ", mono in place" : "") << ", "
                                         << form.name);
        testing_support::ScopedFourWideForm use (form);
        Rig<BinauralRenderer> optimised;
        Rig<testing_support::ReferenceRenderer> oracle;
        juce::Random random (static_cast<juce::int64> (c.rate) + c.blockSize);
        randomise (optimised.targets, random);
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

        const int totalSamples = static_cast<int> (c.rate * c.seconds);
        std::vector<float> in (static_cast<size_t> (c.blockSize)), inRight (in.size()), a[2], b[2];
        for (auto* v : { &a[0], &a[1], &b[0], &b[1] })
            v->resize (static_cast<size_t> (c.blockSize));

        int block = 0;
        for (int done = 0; done < totalSamples; done += c.blockSize, ++block)
        {
            if (c.moveEveryBlocks > 0 && block % c.moveEveryBlocks == 0)
            {
                juce::Random step (block);
                randomise (optimised.targets, step);
                juce::Random same (block);
                randomise (oracle.targets, same);
            }
            // A stereo input whose channels differ, and the mix and output a host may set per block:
            // fully dry, fully wet, or anything between, at any output level.
            for (size_t i = 0; i < in.size(); ++i)
            {
                in[i] = random.nextFloat() * 2.0f - 1.0f;
                inRight[i] = c.monoInPlace ? in[i] : 0.5f * in[i] + 0.4f * (random.nextFloat() * 2.0f - 1.0f);
            }
            const float mixes[] = { 0.0f, 1.0f, random.nextFloat() };
            const BlockSettings settings { mixes[random.nextInt (3)], -24.0f + 36.0f * random.nextFloat() };
            if (c.monoInPlace)
            {
                a[0] = in;
                optimised.renderer.render (a[0].data(), a[0].data(), a[0].data(), a[1].data(), c.blockSize, settings);
            }
            else
            {
                optimised.renderer.render (in.data(), inRight.data(), a[0].data(), a[1].data(), c.blockSize, settings);
            }
            oracle.renderer.render (in.data(), inRight.data(), b[0].data(), b[1].data(), c.blockSize, settings);

            // Reusing what a settled placement decides changes no arithmetic: the two agree to the bit.
            ASSERT_EQ (a[0], b[0]) << "block " << block;
            ASSERT_EQ (a[1], b[1]) << "block " << block;
        }
    }
}

TEST (RendererOracle, SecondOrderStepMatchesJuceFilter)
{
    juce::dsp::IIR::Filter<float> reference;
    reference.coefficients = new juce::dsp::IIR::Coefficients<float> (
        juce::dsp::IIR::ArrayCoefficients<float>::makeLowShelf (48000.0, 160.0f, 0.707f, 3.1f));
    reference.reset();
    testing_support::ReferenceRenderer::SecondOrder ours;
    juce::Random random (3);
    for (int i = 0; i < 10000; ++i)
    {
        const float x = random.nextFloat() * 2.0f - 1.0f;
        const float expected = reference.processSample (x);
        ASSERT_EQ (ours.step (reference.coefficients->getRawCoefficients(), x), expected) << i;
    }
}

// A host that renders before it prepares gets its input back, not a crash.
TEST (RendererOracle, BeforePrepareTheInputPassesAsItCame)
{
    Targets targets;
    BinauralRenderer renderer (targets.pointers());
    const std::vector<float> left { 0.5f, -0.25f, 0.125f }, right { -1.0f, 0.0f, 1.0f };
    std::vector<float> outLeft (3), outRight (3);
    renderer.render (left.data(), right.data(), outLeft.data(), outRight.data(), 3, {});
    EXPECT_EQ (outLeft, left);
    EXPECT_EQ (outRight, right);
}

// A reopened project (parameters set before prepare) and a user's move (set after it) rest on the
// same sound for the same settings.
TEST (Renderer, TheSameSettingsSoundTheSameHoweverTheyWereReached)
{
    struct Placement
    {
        const char* what;
        float x, y, source, listener, blur;
    };
    const Placement placements[] = { { "far, straight ahead", 0.0f, 1.0f, 180.0f, 0.0f, 0.4f },
                                     { "near, on the left", -0.08f, 0.02f, 90.0f, -30.0f, 0.9f },
                                     { "close, behind and turned", 0.031f, -0.047f, -12.5f, 147.25f, 0.0f } };
    for (const double rate : { 44100.0, 96000.0 })
    for (const auto& p : placements)
    {
        SCOPED_TRACE (testing::Message() << p.what << " at " << rate << " Hz");
        Rig<BinauralRenderer> restored, moved;
        for (auto* t : { &restored.targets, &moved.targets })
        {
            t->x = p.x; t->y = p.y; t->source = p.source; t->listener = p.listener; t->blur = p.blur;
        }
        restored.renderer.prepare (rate);
        moved.targets.x = 0.0f; moved.targets.y = 0.12f; moved.targets.source = 180.0f; moved.targets.listener = 0.0f;
        moved.targets.blur = 0.55f;
        moved.renderer.prepare (rate);
        moved.targets.x = p.x; moved.targets.y = p.y; moved.targets.source = p.source; moved.targets.listener = p.listener;
        moved.targets.blur = p.blur;

        constexpr int blockSize = 256;
        std::vector<float> in (blockSize), a[2], b[2];
        for (auto* v : { &a[0], &a[1], &b[0], &b[1] })
            v->resize (blockSize);
        juce::Random random (7);
        float largest = 0.0f, difference = 0.0f;
        const int blocks = static_cast<int> (rate * 8.0) / blockSize;
        for (int block = 0; block < blocks; ++block)
        {
            for (auto& s : in)
                s = random.nextFloat() * 2.0f - 1.0f;
            restored.renderer.render (in.data(), in.data(), a[0].data(), a[1].data(), blockSize, {});
            moved.renderer.render (in.data(), in.data(), b[0].data(), b[1].data(), blockSize, {});
            if (block < blocks - static_cast<int> (rate * 0.5) / blockSize)
                continue; // the moving one is still on its way
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    largest = std::max (largest, std::abs (a[c][(size_t) i]));
                    difference = std::max (difference, std::abs (a[c][(size_t) i] - b[c][(size_t) i]));
                }
        }
        EXPECT_GT (largest, 0.01f);
        EXPECT_LE (difference, 1e-6f);
        std::cout << "[ measured ] " << p.what << " at " << rate << " Hz: the two paths differ by at most "
                  << difference << " (peak " << largest << ")" << std::endl;
    }
}

// Lanes that move every target sample by sample (lines, headings across the back, a jump) and then
// rest sound the same to the bit at every block size and on every path: the runs of four and of
// eight, the single samples between them and the settled passes all give one render. At low rates
// the delays are short enough that passes of eight, then of four, no longer fit.
TEST (Renderer, LanesSoundTheSameAtEveryBlockSizeOnEveryPath)
{
    constexpr int total = 24000;
    std::vector<float> x (total), y (total), source (total), listener (total), blur (total), in (total);
    juce::Random random (5);
    for (int i = 0; i < total; ++i)
    {
        const float t = static_cast<float> (i) / total;
        x[(size_t) i] = i < 6000 ? -0.6f + 1.3f * t : 0.7f;
        y[(size_t) i] = i < 9000 ? 0.2f : 0.8f; // a jump
        source[(size_t) i] = i < 14000 ? wrapDegrees (180.0f - 450.0f * t) : -90.0f;
        listener[(size_t) i] = i < 3000 ? 0.0f : wrapDegrees (170.0f + 20.0f * std::min (t, 0.6f));
        blur[(size_t) i] = i < 2400 ? 0.1f : (i < 8400 ? 0.1f + 0.8f * (t - 0.1f) / 0.25f : 0.9f);
        in[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
    }

    const auto renderAt = [&] (double rate, int blockSize) {
        Rig<BinauralRenderer> rig;
        rig.renderer.prepare (rate);
        std::vector<float> left (total), right (total);
        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            const auto at = [start] (const std::vector<float>& lane) { return lane.data() + start; };
            const PlacementTargetLanes lanes { at (x), at (y), at (source), at (listener), at (blur) };
            rig.renderer.render (at (in), at (in), left.data() + start, right.data() + start, n, {}, &lanes);
        }
        return std::make_pair (left, right);
    };

    for (const double rate : { 48000.0, 6000.0, 1000.0 })
    {
        std::pair<std::vector<float>, std::vector<float>> reference;
        {
            testing_support::ScopedFourWideForm use (testing_support::fourWideForms().front());
            reference = renderAt (rate, 1);
        }
        for (const auto& form : testing_support::fourWideForms())
            for (const int blockSize : { 1, 3, 4, 7, 8, 13, 64, 512, 4096 })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, " << form.name << ", blocks of " << blockSize);
                testing_support::ScopedFourWideForm use (form);
                const auto rendered = renderAt (rate, blockSize);
                for (size_t i = 0; i < (size_t) total; ++i)
                {
                    ASSERT_TRUE (sameBits (rendered.first[i], reference.first[i])) << "sample " << i;
                    ASSERT_TRUE (sameBits (rendered.second[i], reference.second[i])) << "sample " << i;
                }
            }
    }
}
