/*
 * Checks the renderer's building blocks one at a time against worked numbers: buffer lengths,
 * smoothing, fractional delay reads, the surface and diffusion stages, the gain and delay for each
 * ear, and angle wrapping. Each test builds its own state, so their order does not matter. Exact
 * comparisons pin clamps and pass-through, while tolerances absorb the rounding of exponentials
 * and trigonometry.
 */
#include "renderer/PlacementModel.h"

#include <gtest/gtest.h>

#include <limits>

TEST (Primitives, BufferLengthsFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        size_t sourceDelay, allpass;
    };
    // The expected lengths fit 0.13 s and 0.018 s of samples, rounded up, plus 4: 44100 * 0.018 =
    // 793.8 gives 794 + 4 = 798. At 1 Hz that would be 5, so the minimum of 8 applies.
    for (const auto& c : { Case { 44100.0, 5737, 798 }, Case { 48000.0, 6244, 868 }, Case { 96000.0, 12484, 1732 },
                           Case { 1.0, 8, 8 } })
    {
        SCOPED_TRACE (c.rate);
        EXPECT_EQ (circularBufferLength (c.rate, SourceDelayLine::lengthSeconds), c.sourceDelay);
        AllpassSection section;
        prepareAllpass (section, c.rate, 1.07f, 0.38f);
        EXPECT_EQ (section.buffer.size(), c.allpass);
    }
}

TEST (Primitives, SmootherCoefficientsAt44k1)
{
    // The coefficient is exp (-1 / samples in the time constant): 70 ms is 3087 samples, hence
    // 0.9996761.
    EXPECT_NEAR (smoothingCoefficient (44100.0, 70.0), 0.9996761f, 1e-7);
    EXPECT_NEAR (smoothingCoefficient (44100.0, 45.0), 0.9994962f, 1e-7);
    EXPECT_NEAR (smoothingCoefficient (44100.0, 18.0), 0.9987410f, 1e-7);
    EXPECT_FLOAT_EQ (smoothingCoefficient (10.0, 18.0), std::exp (-1.0f)); // floored at one sample
}

TEST (Primitives, SmoothersStepTowardsTheirTargets)
{
    // Without a prepare the smoother returns its target at once instead of lagging.
    ParameterSmoother unprepared;
    EXPECT_EQ (unprepared.step (0.37f), 0.37f);

    ParameterSmoother half { 0.0f, 0.5f };
    EXPECT_EQ (half.step (1.0f), 0.5f);
    EXPECT_EQ (half.step (1.0f), 0.75f);

    // The shorter arc: from 170 towards -170 through 180, not through 0.
    AngleSmoother jump { 170.0f, 0.0f };
    EXPECT_NEAR (jump.step (-170.0f), -170.0f, 1e-4);
    // Half of the 20 degree arc lands on 180, which may carry either sign.
    AngleSmoother glide { 170.0f, 0.5f };
    EXPECT_NEAR (std::abs (glide.step (-170.0f)), 180.0f, 1e-4);

    // 20 * 0.9^7 is about 9.6, so the seventh step passes 180 and must come back as about -179.6.
    // Going the long way round would show as a magnitude below 170.
    AngleSmoother slow { 170.0f, 0.9f };
    for (int i = 0; i < 200; ++i)
    {
        const auto v = slow.step (-170.0f);
        ASSERT_TRUE (v >= -180.0f && v <= 180.0f);
        ASSERT_TRUE (std::abs (v) >= 170.0f - 1e-3f) << v;
    }
}

TEST (Primitives, ReadFractionalInterpolatesAndClamps)
{
    std::vector<float> line (16, 0.0f);
    int w = 0;
    for (float x : { 1.0f, 2.0f, 3.0f })
    {
        writeSample (line, w, x);
        // The index stays on the newest sample, so a delay of 0 reads 3 and 1.5 falls halfway
        // between 2 and 1.
        if (x < 3.0f)
            advanceWriteIndex (line, w);
    }
    EXPECT_EQ (readFractional (line, w, 1.5f), 1.5f);
    EXPECT_EQ (readFractional (line, w, 0.0f), 3.0f);
    EXPECT_EQ (readFractional (line, w, 2.0f), 1.0f);
    EXPECT_EQ (readFractional (line, w, -4.0f), 3.0f);       // negative: no delay
    EXPECT_EQ (readFractional (line, w, 1000.0f), readFractional (line, w, 14.0f)); // at most N - 2

    // A line of three samples is too short to read and gives silence, even though it holds ones.
    EXPECT_EQ (readFractional (std::vector<float> (3, 1.0f), 0, 1.0f), 0.0f);
    EXPECT_EQ (readFractional (line, w, std::numeric_limits<float>::quiet_NaN()), 3.0f);
}

// A delay a hair above the write index wraps to a position that rounds to exactly N: that is
// slot 0, not an extrapolation N times past it.
TEST (Primitives, ReadFractionalAtTheWrapPointStaysBetweenItsNeighbours)
{
    std::vector<float> line (2871);
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<float> (i % 7) - 3.0f;

    // Floats near 2871 are about 0.00024 apart, so the tiny excess is lost and the position
    // becomes N. Since 2870 is a multiple of 7, the last and first samples are both -3, and the
    // bounds leave only that value.
    const float justPastTheStart = 27.000002f;
    ASSERT_EQ (27.0f - justPastTheStart + 2871.0f, 2871.0f);
    const float v = readFractional (line, 27, justPastTheStart);
    EXPECT_GE (v, std::min (line.back(), line.front()));
    EXPECT_LE (v, std::max (line.back(), line.front()));
    EXPECT_EQ (readFractional ({}, 0, 1.0f), 0.0f);
}

TEST (Primitives, ZeroAmountPassesInputWhileStatesAdvance)
{
    EarState ear;
    prepareEar (ear, 48000.0, false);
    ear.surfaceFilterA.coefficient = onePoleCoefficient (3000.0f, 48000.0);
    ear.surfaceFilterB.coefficient = onePoleCoefficient (3000.0f * 0.76f, 48000.0);
    for (float x : { 0.5f, -0.25f, 0.125f })
    {
        // The output must equal x exactly while the filters and diffusers keep running, so an
        // amount raised later meets recent signal, not stale state.
        EXPECT_EQ (surfaceStage (ear, x, 0.0f), x);
        EXPECT_EQ (diffusionStage (ear, x, 0.0f), x);
    }
    EXPECT_NE (ear.surfaceFilterA.state, 0.0f);
    EXPECT_NE (ear.surfaceFilterB.state, 0.0f);
    EXPECT_EQ (ear.allpasses[0].writeIndex, 3);
    EXPECT_EQ (ear.allpasses[1].writeIndex, 3);
}

TEST (Primitives, EarsDifferOnlyInTheirDiffuserDelays)
{
    EarState left, right;
    prepareEar (left, 44100.0, false);
    prepareEar (right, 44100.0, true);
    EXPECT_FLOAT_EQ (left.allpasses[0].delaySamples, 1.07f * 44.1f);
    EXPECT_FLOAT_EQ (right.allpasses[0].delaySamples, 1.31f * 44.1f);
    EXPECT_FLOAT_EQ (left.allpasses[1].delaySamples, 3.23f * 44.1f);
    EXPECT_FLOAT_EQ (right.allpasses[1].delaySamples, 3.8f * 44.1f);
    EXPECT_EQ (left.allpasses[0].feedback, 0.38f);
    EXPECT_EQ (right.allpasses[1].feedback, 0.43f);

    AllpassSection clamped;
    // 0.001 ms is 0.044 samples, raised to one; feedback is held at 0.72, below 1, where the loop
    // would stop decaying.
    prepareAllpass (clamped, 44100.0, 0.001f, 0.9f);
    EXPECT_EQ (clamped.delaySamples, 1.0f);
    EXPECT_EQ (clamped.feedback, 0.72f);
}

TEST (Primitives, TapAtTheSideAndBehind)
{
    // The source is to the right: the near ear keeps the 100-sample delay and the far one waits
    // about 0.63 ms more.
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
    // 540 is one and a half turns: std::remainder alone picks the even multiple and gives -180,
    // where one subtraction gives 180. At 1e30 subtracting 360 changes nothing, so a loop of
    // subtractions would never end.
    for (const auto& c : cases)
    {
        const auto w = wrapDegrees (c.degrees);
        EXPECT_EQ (w, c.wrapped) << c.degrees;
        EXPECT_TRUE (w >= -180.0f && w <= 180.0f) << c.degrees;
    }
}
