/*
 * Checks the placement model from its inputs to its delay taps. placementGeometry turns positions
 * and angles into distance and direction, placementCues turns that geometry and a sample rate into
 * delay, level and filter settings, and tapLayout with binauralTap gives the left and right delays
 * of each tap. Most tests call these functions directly with settled values. One goes through
 * BinauralRenderer to compare its snapshot, and the last sweeps placementValues to hold every tap
 * within the longest delay.
 */
#include "renderer/BinauralRenderer.h"
#include "renderer/PlacementModel.h"

#include <gtest/gtest.h>

using namespace tessaravine;

namespace
{
// The first line holds the inputs, with angles in degrees. The second holds the expected results,
// where azimuth is in radians and without its sign.
struct CueRow
{
    float x, y, sourceDeg, listenerDeg, blur;
    float distance, azimuth, toward, behind, delay, level, airCutoff, surfaceAmount, rearShade, shelfDb, trim;
};

constexpr float pi = dsp_constants::pi;

// Settled values at 44.1 kHz.
const CueRow cueTable[] = {
    { 0, 0.12f, 180, 0, 0.55f, 0.4058f, 0, 1, 0, 54.0f, 2.426f, 20000, 0.1261f, 0.0213f, 8.156f, 0.7803f },
    { 0, 1, 180, 0, 0.55f, 20, 0, 1, 0, 2571.4f, 0.1667f, 18131, 0.6210f, 0.44f, 0, 1.65f },
    { 0.5f, 0, -90, 0, 0.55f, 5.459f, pi / 2, 1, 0, 701.9f, 0.4229f, 20000, 0.2941f, 0.1634f, 0, 1.2725f },
    { 0, -0.5f, 0, 0, 0.55f, 5.459f, pi, 1, 1, 701.9f, 0.4229f, 5960, 0.6341f, 0.4634f, 0, 1.2725f },
    { 0, 0.5f, 0, 0, 0.55f, 5.459f, 0, 0, 0, 701.9f, 0.2876f, 4773, 0.5341f, 0.4234f, 0, 1.4176f },
};

// The table is printed to four or five significant figures.
void expectClose (float actual, float expected, const char* what)
{
    // A relative 0.05 percent with a floor of 0.001. A delay of 2571.4 may be out by about 1.3,
    // while a rear shade of 0.0213 falls back on the floor, as its own share would be stricter
    // than the printed digits.
    const float tolerance = std::max (std::abs (expected) * 5e-4f, 1e-3f);
    EXPECT_NEAR (actual, expected, tolerance) << what;
}
} // namespace

TEST (PlacementModel, AirAbsorptionConstant)
{
    EXPECT_NEAR (airAbsorptionDbPerMetre(), 0.019887f, 1e-6);
}

TEST (PlacementModel, SettledCuesMatchTheReferenceTable)
{
    for (const auto& row : cueTable)
    {
        SCOPED_TRACE (testing::Message() << "x " << row.x << " y " << row.y << " source " << row.sourceDeg);
        const auto g = placementGeometry (row.x, row.y, row.sourceDeg, row.listenerDeg, row.blur);
        const auto c = placementCues (g, 44100.0);

        expectClose (g.distanceMetres, row.distance, "distance");
        // A source straight behind can come out as pi or -pi, so only the size is compared.
        expectClose (std::abs (g.azimuth), row.azimuth, "azimuth");
        expectClose (g.towardListener, row.toward, "toward");
        expectClose (g.behindListener, row.behind, "behind");
        expectClose (c.delaySamples, row.delay, "delay");
        expectClose (c.level, row.level, "level");
        // A fixed 1 Hz, tighter than expectClose, which would allow about 9 Hz at 18131.
        EXPECT_NEAR (c.airCutoffHz, row.airCutoff, 1.0f) << "air cutoff";
        expectClose (c.surfaceAmount, row.surfaceAmount, "surface amount");
        expectClose (c.rearShade, row.rearShade, "rear shade");
        expectClose (c.proximityShelfDb, row.shelfDb, "shelf");
        expectClose (c.levelTrim, row.trim, "trim");
        // Compared exactly with the model's own surface amount, not the rounded one in the table.
        // An amount of 0.1261 gives a cutoff of about 14064 Hz.
        EXPECT_EQ (c.surfaceCutoffHz, 16000.0f - c.surfaceAmount * 15350.0f);
    }
}

TEST (PlacementModel, GeometryCornerCases)
{
    // Turning the listener towards a source at the right puts it straight ahead.
    EXPECT_NEAR (placementGeometry (0.5f, 0.0f, 0.0f, 90.0f, 0.5f).azimuth, 0.0f, 1e-6);

    // The corners of the square count as the unit circle: 20 m.
    EXPECT_FLOAT_EQ (placementGeometry (1.0f, 1.0f, 0.0f, 0.0f, 0.5f).distanceMetres, 20.0f);
    // Half way out is 5.46 m, not 10 m: distance does not grow in proportion to the radius.
    EXPECT_NEAR (placementGeometry (0.5f, 0.0f, 0.0f, 0.0f, 0.5f).distanceMetres, 5.46f, 0.01f);

    // The largest surface amount gives the lowest surface cutoff.
    const auto far = placementGeometry (0.0f, -1.0f, 180.0f, 0.0f, 1.0f);
    const auto cues = placementCues (far, 44100.0);
    // With the amount at 0.94, the cutoff is 16000 - 0.94 x 15350 = 1571 Hz.
    EXPECT_EQ (cues.surfaceAmount, 0.94f);
    EXPECT_NEAR (cues.surfaceCutoffHz, 1571.0f, 0.01f);
}

TEST (PlacementModel, SnapshotCarriesTheSettledDistance)
{
    std::atomic<float> x { 0.5f }, y { 0.0f }, source { -90.0f }, listener { 0.0f }, blur { 0.55f };
    // The renderer is given the addresses of these atomics, so they are declared first and outlive
    // it.
    BinauralRenderer renderer ({ &x, &y, &source, &listener, &blur });
    renderer.prepare (44100.0);
    std::vector<float> left (64, 0.25f), right (64, -0.25f);
    // Rendered in place, with the same buffers as input and output. One block of 64 samples must
    // be enough for the snapshot to hold the distance, which is the one in the third row of the
    // cue table.
    renderer.render (left.data(), right.data(), left.data(), right.data(), 64, {});

    EXPECT_NEAR (renderer.getSnapshot().distanceMetres, 5.459f, 1e-3);
}

TEST (PlacementModel, SideTapsOfTheDefaultPlacement)
{
    const auto g = placementGeometry (0.0f, 0.12f, 180.0f, 0.0f, 0.55f);
    const auto c = placementCues (g, 44100.0);
    const auto layout = tapLayout (g, 44100.0);

    // With no angle offset and no extra delay, a source straight ahead reaches both ears after the
    // same 54 samples.
    const auto direct = binauralTap (g.azimuth, g.distanceMetres, c.delaySamples, 0.0f, 0.0f, 44100.0);
    EXPECT_NEAR (direct.delayLeft, 54.0f, 1e-3);
    EXPECT_NEAR (direct.delayRight, 54.0f, 1e-3);

    struct Expected
    {
        float extra;
        bool leftIsNearer;
    };
    // Extra samples at the nearer ear, beyond the direct 54. The first side tap arrives at 94.5 on
    // the left and about 96.7 on the right, and the second at 119.8 on the right first.
    const Expected sides[] = { { 40.5f, true }, { 65.8f, false } };
    for (int i = 0; i < 2; ++i)
    {
        // Index 0 is passed over, as only the two side taps are compared here.
        const auto& tap = layout.taps[i + 1];
        const auto r = binauralTap (g.azimuth, g.distanceMetres, c.delaySamples, tap.angleOffset, tap.extraDelay, 44100.0);
        const float nearer = std::min (r.delayLeft, r.delayRight);
        const float farther = std::max (r.delayLeft, r.delayRight);
        EXPECT_NEAR (nearer - 54.0f, sides[i].extra, 0.05f);
        EXPECT_NEAR (farther - nearer, 2.2f, 0.05f);
        EXPECT_EQ (r.delayLeft < r.delayRight, sides[i].leftIsNearer);
    }
}

TEST (PlacementModel, NoTapReadsFurtherBackThanTheLongestDelay)
{
    // The corners of every input the model has: the tail the host is told rests on this bound.
    for (const double rate : { 44100.0, 192000.0 })
    {
        // Starts again for each rate, so both rates must come close to the bound on their own.
        double longest = 0.0;
        // Steps of 0.125 are exact in float, so the loop lands on 1.0 itself and the edges of the
        // square are included.
        for (float x = -1.0f; x <= 1.0f; x += 0.125f)
            for (float y = -1.0f; y <= 1.0f; y += 0.125f)
                for (const float source : { -180.0f, -90.0f, 0.0f, 90.0f, 180.0f })
                    for (const float blur : { 0.0f, 1.0f })
                    {
                        const auto values = placementValues (x, y, source, 0.0f, blur, rate);
                        // Delays are in samples, and dividing by the rate turns them into seconds,
                        // so one bound serves both rates.
                        for (const auto& tap : values.taps)
                            longest = std::max ({ longest, static_cast<double> (tap.delayLeft) / rate,
                                                  static_cast<double> (tap.delayRight) / rate });
                    }
        EXPECT_LE (longest, longestTapDelaySeconds) << rate;
        EXPECT_GT (longest, longestTapDelaySeconds * 0.98) << "the bound is close, not merely safe";
    }
}
