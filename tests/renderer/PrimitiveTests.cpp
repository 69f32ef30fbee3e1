#include "renderer/BinauralRenderer.h"
#include "renderer/PlacementModel.h"
#include "renderer/RenderChain.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace tessaravine;

TEST (Primitives, BufferLengthsFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        size_t sourceDelay, allpass;
    };
    for (const auto& c : { Case { 44100.0, 5737, 798 }, Case { 48000.0, 6244, 868 }, Case { 96000.0, 12484, 1732 },
                           Case { 1.0, 8, 8 } })
    {
        SCOPED_TRACE (c.rate);
        EXPECT_EQ (circularBufferLength (c.rate, RenderChain::sourceDelaySeconds), c.sourceDelay);
        EXPECT_EQ (circularBufferLength (c.rate, RenderChain::diffuserBufferSeconds), c.allpass);
    }
}

TEST (Primitives, SmootherCoefficientsAt44k1)
{
    EXPECT_NEAR (smoothingCoefficient (44100.0, 70.0), 0.9996761f, 1e-7);
    EXPECT_NEAR (smoothingCoefficient (44100.0, 45.0), 0.9994962f, 1e-7);
    EXPECT_NEAR (smoothingCoefficient (44100.0, 18.0), 0.9987410f, 1e-7);
    EXPECT_FLOAT_EQ (smoothingCoefficient (10.0, 18.0), std::exp (-1.0f)); // floored at one sample
}

TEST (Primitives, SmoothersStepTowardsTheirTargets)
{
    ParameterSmoother unprepared;
    EXPECT_EQ (unprepared.step (0.37f), 0.37f);

    ParameterSmoother half { 0.0f, 0.5f };
    EXPECT_EQ (half.step (1.0f), 0.5f);
    EXPECT_EQ (half.step (1.0f), 0.75f);

    // The shorter arc: from 170 towards -170 through 180, not through 0.
    AngleSmoother jump { 170.0f, 0.0f };
    EXPECT_NEAR (jump.step (-170.0f), -170.0f, 1e-4);
    AngleSmoother glide { 170.0f, 0.5f };
    EXPECT_NEAR (std::abs (glide.step (-170.0f)), 180.0f, 1e-4);

    AngleSmoother slow { 170.0f, 0.9f };
    for (int i = 0; i < 200; ++i)
    {
        const auto v = slow.step (-170.0f);
        ASSERT_TRUE (v >= -180.0f && v <= 180.0f);
        ASSERT_TRUE (std::abs (v) >= 170.0f - 1e-3f) << v;
    }
}

// However far away it starts, a smoother comes to rest exactly on its target: where it rests
// depends on the setting alone, not on the way there. (Towards 0 the steps never stall: the value
// shrinks by the same ratio each sample until it is 0.)
TEST (Primitives, SmoothersComeToRestExactlyOnTheirTarget)
{
    const float k = smoothingCoefficient (48000.0, 70.0);
    const struct
    {
        float from, target;
    } cases[] = { { 0.12f, 1.0f }, { -1.0f, 0.999f }, { 0.5f, -0.08f }, { 1.0f, 0.001f }, { 0.0f, 0.3f } };
    for (const auto& c : cases)
    {
        ParameterSmoother position { c.from, k };
        AngleSmoother heading { c.from * 180.0f, k };
        for (int i = 0; i < 48000 * 4; ++i)
        {
            position.step (c.target);
            heading.step (c.target * 180.0f);
        }
        EXPECT_EQ (position.value, c.target) << c.from << " -> " << c.target;
        EXPECT_EQ (heading.value, c.target * 180.0f) << c.from * 180.0f << " -> " << c.target * 180.0f;
    }

    AngleSmoother a { -179.0f, k }, b { 100.0f, k };
    for (int i = 0; i < 48000 * 4; ++i)
        AngleSmoother::stepBoth (a, 179.5f, b, -45.25f);
    EXPECT_EQ (a.value, 179.5f);
    EXPECT_EQ (b.value, -45.25f);
}

// The two headings stepped together take each one's own steps, to the bit: small arcs and large,
// across the back, onto the target, and from targets a long way out of range.
TEST (Primitives, TwoHeadingsSteppedTogetherStepAsEachAlone)
{
    std::mt19937 generator (11);
    std::uniform_real_distribution<float> heading (-180.0f, 180.0f), nudge (-0.5f, 0.5f), farOut (-5000.0f, 5000.0f),
        coefficient (0.0f, 1.0f);
    const auto targetFor = [&] (float from, int draw) {
        switch (draw % 5)
        {
            case 0: return heading (generator);
            case 1: return from + nudge (generator);
            case 2: return from + nudge (generator) * 1.0e-5f;
            case 3: return farOut (generator);
            default: return std::nextafter (from, draw % 2 == 0 ? 1000.0f : -1000.0f);
        }
    };
    for (int draw = 0; draw < 200000; ++draw)
    {
        const AngleSmoother a { heading (generator), coefficient (generator) }, b { heading (generator), coefficient (generator) };
        const float targetA = targetFor (a.value, draw), targetB = targetFor (b.value, draw / 5);
        auto aTogether = a, bTogether = b, aAlone = a, bAlone = b;
        AngleSmoother::stepBoth (aTogether, targetA, bTogether, targetB);
        aAlone.step (targetA);
        bAlone.step (targetB);
        ASSERT_TRUE (sameBits (aTogether.value, aAlone.value)) << a.value << " -> " << targetA;
        ASSERT_TRUE (sameBits (bTogether.value, bAlone.value)) << b.value << " -> " << targetB;
    }
}

namespace
{
float readAt (const std::vector<float>& line, int w, float delay)
{
    const auto n = static_cast<int> (line.size());
    return readClamped (line.data(), n, w, clampReadDelay (delay, n));
}
} // namespace

TEST (Primitives, DelayReadsInterpolateAndClamp)
{
    std::vector<float> line (16, 0.0f);
    line[0] = 1.0f;
    line[1] = 2.0f;
    line[2] = 3.0f;
    const int w = 2;
    EXPECT_EQ (readAt (line, w, 1.5f), 1.5f);
    EXPECT_EQ (readAt (line, w, 0.0f), 3.0f);
    EXPECT_EQ (readAt (line, w, 2.0f), 1.0f);
    EXPECT_EQ (readAt (line, w, -4.0f), 3.0f);                           // negative: no delay
    EXPECT_EQ (readAt (line, w, 1000.0f), readAt (line, w, 14.0f));       // at most N - 2
    EXPECT_EQ (readAt (line, w, std::numeric_limits<float>::quiet_NaN()), 3.0f);
}

// A delay a hair above the write index wraps to a position that rounds to exactly N: that is
// slot 0, not an extrapolation N times past it.
TEST (Primitives, DelayReadAtTheWrapPointStaysBetweenItsNeighbours)
{
    std::vector<float> line (2871);
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<float> (i % 7) - 3.0f;

    const float justPastTheStart = 27.000002f;
    ASSERT_EQ (27.0f - justPastTheStart + 2871.0f, 2871.0f);
    const float v = readAt (line, 27, justPastTheStart);
    EXPECT_GE (v, std::min (line.back(), line.front()));
    EXPECT_LE (v, std::max (line.back(), line.front()));
}

// Four samples at once write and read what four single samples would, at every position of the
// line (so across its wrap) and at the edges of the delays four at once may take.
TEST (Primitives, DelayLineFourAtOnceMatchesOneAtATime)
{
    DelayLine four, one;
    four.prepare (12.0, 1.0); // 16 slots
    one.prepare (12.0, 1.0);
    ASSERT_EQ (four.size(), 16);
    ASSERT_TRUE (four.fitsFour (1.0f) && four.fitsFour (10.0f) && ! four.fitsFour (10.5f) && ! four.fitsFour (0.5f));

    const float delays[] = { 1.0f, 1.25f, 4.5f, 5.0f, 9.75f, 10.0f };
    float next = 1.0f;
    for (int pass = 0; pass < 24; ++pass) // 96 samples: six times round
    {
        const auto at = four.positions<lanes::Float4>();
        float values[4];
        for (auto& v : values)
            v = next++ * 0.5f;
        four.write (at, lanes::load (values));
        for (float d : delays)
        {
            float fromFour[4];
            lanes::store (fromFour, four.read (at, lanes::setLanes (d, d, d, d)));
            DelayLine replay = one;
            for (int k = 0; k < 4; ++k)
            {
                const int single = replay.positions<float>();
                replay.write (single, values[k]);
                ASSERT_EQ (fromFour[k], replay.read (single, d)) << "pass " << pass << ", delay " << d << ", lane " << k;
            }
        }
        for (float v : values)
            one.write (one.positions<float>(), v);
    }
}

TEST (Primitives, TapAtTheSideAndBehind)
{
    const auto side = binauralTap (dsp_constants::halfPi, 2.0f, 100.0f, 0.0f, 0.0f, 44100.0);
    EXPECT_NEAR (side.gainLeft, 0.66f, 1e-6);
    EXPECT_NEAR (side.gainRight, 1.34f, 1e-6);
    EXPECT_NEAR (side.delayLeft - side.delayRight, 27.64f, 0.01f);
    EXPECT_EQ (side.delayRight, 100.0f);
    EXPECT_EQ (side.rearLoss, 1.0f);

    const auto behind = binauralTap (dsp_constants::pi, 5.0f, 100.0f, 0.0f, 0.0f, 44100.0);
    EXPECT_NEAR (behind.gainLeft * behind.rearLoss, 0.82f, 1e-6);
    EXPECT_NEAR (behind.gainRight * behind.rearLoss, 0.82f, 1e-6);
    EXPECT_NEAR (behind.delayLeft, behind.delayRight, 1e-3);
}

TEST (Primitives, HeadingsWrapInOneStepHoweverFarOut)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float degrees, wrapped;
    };
    // Within a turn of the range, exactly as one subtraction or addition of 360 would give.
    const Case cases[] = {
        { 0.0f, 0.0f },        { 180.0f, 180.0f },   { -180.0f, -180.0f }, { 180.5f, -179.5f },
        { -180.5f, 179.5f },   { 540.0f, 180.0f },   { -540.0f, -180.0f }, { 900.0f, 180.0f },
        { 3.6e6f + 90.0f, 90.0f }, { -7.2e6f - 45.0f, -45.0f }, { 1e30f, std::remainder (1e30f, 360.0f) },
        { inf, 0.0f },         { -inf, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto w = wrapDegrees (c.degrees);
        EXPECT_EQ (w, c.wrapped) << c.degrees;
        EXPECT_TRUE (w >= -180.0f && w <= 180.0f) << c.degrees;
    }
}

TEST (Primitives, AHeadTurnLandsOnItsTargetInFiveMillisecondsTheShortWay)
{
    struct Case
    {
        double rate;
        float from, to;
    };
    for (const auto& c : { Case { 48000.0, 0.0f, 90.0f }, Case { 44100.0, 170.0f, -170.0f }, Case { 96000.0, -90.0f, 45.5f },
                           Case { 48000.0, 10.0f, 10.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << ": " << c.from << " to " << c.to);
        HeadTurnRamp ramp;
        ramp.jumpTo (c.from);
        ramp.prepare (c.rate);
        ramp.setTarget (c.to);
        const int length = static_cast<int> (std::lround (c.rate * HeadTurnRamp::rampSeconds));
        const float arc = wrapDegrees (c.to - c.from);
        for (int i = 1; i < length; ++i)
        {
            const float v = ramp.step();
            // Never further from the start than the short arc reaches.
            EXPECT_LE (std::abs (wrapDegrees (v - c.from)), std::abs (arc) + 1e-3f);
        }
        EXPECT_EQ (ramp.step(), wrapDegrees (c.to));
        EXPECT_TRUE (ramp.rests());
    }
}
