/*
 * Works out at which samples of a block a lane has to be handed on, and with what value. A
 * rendered block runs beginBlock, its queues, first(), next() until it returns false, then
 * endBlock; one that renders nothing goes from its queues to endBlockUnrendered. At each sample
 * looked at, dueAt compares what the lines give there with heardValue, and take() stores the new
 * value, so a change is reported against the last one taken. valueOnTheGrid and streamPhase
 * outlive the block, which lets movement and the grid carry on across it.
 */
#include "AutomationPlanner.h"

#include "formats/HostValue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaravine::vst3
{

AutomationPlanner::AutomationPlanner (const Parameters& p) : parameters (p)
{
    for (int lane = 0; lane < numParameters; ++lane)
    {
        const auto value = parameters[static_cast<size_t> (lane)]->getValue();
        lines.setLane (lane, parameterTable[lane].isSwitch, value);
        takeValueFromElsewhere (lane, value);
    }
    // The host's bypass has no entry in the parameters or their table, so it is set outside the
    // loop, as a switch that starts off.
    lines.setLane (hostBypassLane, true, 0.0);
}

void AutomationPlanner::takeValueFromElsewhere (int lane, float normalised) noexcept
{
    const auto i = static_cast<size_t> (lane);
    lines.resetValue (lane, normalised);
    heardValue[i] = isSwitch (lane) ? onOrOff (normalised) : stepOf (lane, normalised);
    // Set along with the heard value so that the lane counts as at rest until the host's line
    // leaves this value.
    valueOnTheGrid[i] = normalised;
}

void AutomationPlanner::takeHostBypass (bool bypassed) noexcept
{
    // Only a change of side resets the line: at 0.7 with bypassed true it already counts as on and
    // keeps its 0.7.
    if ((lines.valueAtEnd (hostBypassLane) >= 0.5) != bypassed)
        lines.resetValue (hostBypassLane, bypassed ? 1.0 : 0.0);
    heardValue[hostBypassLane] = bypassed ? 1.0f : 0.0f;
}

void AutomationPlanner::beginBlock (int32_t samples) noexcept
{
    numSamples = std::max<int32_t> (0, samples);
    lines.beginBlock (numSamples);
    // These are sample positions within one block; left over, a lane marked quiet to the end would
    // be skipped in the next block too.
    quietUntil.fill (0);
}

float AutomationPlanner::stepOf (int lane, double value) const noexcept
{
    return parameters[static_cast<size_t> (lane)]->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, static_cast<float> (value)));
}

float AutomationPlanner::heardOf (int lane, double value, bool moving) const noexcept
{
    if (! moving)
        return stepOf (lane, value);
    // The parameter's range without its snapping, as its own (linear) conversion has it.
    const auto& info = parameterTable[lane];
    return info.minimum + (info.maximum - info.minimum) * juce::jlimit (0.0f, 1.0f, static_cast<float> (value));
}

bool AutomationPlanner::dueAt (int lane, int32_t sample, double& value, float& heard, bool& changesLater) noexcept
{
    const auto i = static_cast<size_t> (lane);
    changesLater = false;
    if (isSwitch (lane))
    {
        if (! lines.hasQueue (lane))
            return false;
        value = lines.valueNow (lane);
        heard = onOrOff (value);
        return heard != heardValue[i];
    }
    const auto queued = lines.hasQueue (lane);
    value = queued ? lines.valueNow (lane) : lines.valueAtEnd (lane);
    // Must come before valueOnTheGrid is overwritten below, or nothing would count as moving on a
    // grid sample. With streamPhase 0 and a line that ends at sample 6, sample 8 still differs
    // from sample 4 and is heard between steps; sample 12 equals sample 8 and is heard as the
    // step.
    const auto moving = movedSinceTheGrid (lane, value);
    heard = heardOf (lane, value, moving);
    const auto onGrid = onStreamGrid (sample);
    if (onGrid)
        valueOnTheGrid[i] = static_cast<float> (value);
    // A value that moves, or a line that will, is looked at again on the grid's next sample.
    changesLater = moving || (queued && lines.lineMoves (lane));
    if (heard == heardValue[i])
        return false;
    // Off the grid only a jump gets through. With a step of 1, a one-sample line from 3 to 5 moves
    // 2, more than 1.5, and is heard at once; from 3 to 4 it waits.
    if (onGrid)
        return true;
    // A jump: a line of at most one sample that moves more than a step and a half.
    if (queued && lines.landedOnPoint (lane) && lines.arrivedInOneSample (lane)
        && std::abs (stepOf (lane, value) - stepOf (lane, lines.valueBeforeLastPoint (lane))) > 1.5f * parameterTable[lane].step)
        return true;
    // Heard at the grid's next sample.
    changesLater = true;
    return false;
}

AutomationPlanner::Due AutomationPlanner::dueAt (int32_t sample) noexcept
{
    Due due;
    due.sample = sample;
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto i = static_cast<size_t> (lane);
        // A skipped lane leaves its values and heard at zero, so those entries count only for
        // lanes set in due.lanes.
        if (sample < quietUntil[i])
            continue;
        bool changesLater = false;
        if (dueAt (lane, sample, due.values[i], due.heard[i], changesLater))
            due.lanes |= 1u << lane;
        else if (! changesLater)
            // Nothing changes for it before its next point, if it has one.
            quietUntil[i] = lines.hasQueue (lane) ? lines.nextPointOf (lane) : std::numeric_limits<int32_t>::max();
        due.changesLater = due.changesLater || changesLater;
    }
    return due;
}

void AutomationPlanner::take (const Due& due) noexcept
{
    // Each turn clears the lowest set bit, so 0b101 takes lanes 0 and 2.
    for (auto m = due.lanes; m != 0; m &= m - 1)
    {
        const auto i = static_cast<size_t> (lowestLane (m));
        heardValue[i] = due.heard[i];
    }
}

AutomationPlanner::Due AutomationPlanner::first() noexcept
{
    lines.moveTo (0);
    const auto due = dueAt (0);
    take (due);
    return due;
}

bool AutomationPlanner::next (Due& due, int32_t limit) noexcept
{
    // The grid is added only while some lane still changes. With streamPhase 3 and the last look
    // at sample 1, its next sample is (3 + 2 + 3) / 4 * 4 - 3 = 5.
    auto sample = std::min ({ numSamples, lines.nextPoint(), limit });
    if (due.changesLater)
        sample = std::min (sample, nextOnStreamGrid (due.sample + 1));
    // Always later than the last, whatever the lines hold: the block still ends.
    sample = std::max (sample, due.sample + 1);
    if (sample >= numSamples)
        return false;
    lines.moveTo (sample);
    due = dueAt (sample);
    return true;
}

AutomationPlanner::Due AutomationPlanner::endBlock (uint32_t queued) noexcept
{
    // Read before streamPhase moves on below: phase 2 and 6 samples make 8, so the next block
    // starts on the grid.
    const auto nextStartIsOnGrid = onStreamGrid (numSamples);
    lines.endBlock();
    Due due;
    due.sample = numSamples;
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto i = static_cast<size_t> (lane);
        const auto value = lines.valueAtEnd (lane);
        if (isSwitch (lane))
        {
            if ((queued & (1u << lane)) == 0)
                continue;
            due.heard[i] = onOrOff (value);
        }
        else
        {
            // Off the grid the lane is left to the next block, whose own looks compare it with the
            // same heardValue.
            if (! nextStartIsOnGrid)
                continue;
            due.heard[i] = heardOf (lane, value, movedSinceTheGrid (lane, value));
            if (due.heard[i] == heardValue[i])
                continue;
        }
        due.values[i] = value;
        due.lanes |= 1u << lane;
    }
    take (due);
    streamPhase = (streamPhase + numSamples % runOfFour) % runOfFour;
    return due;
}

// Queued lanes are due without a comparison, and streamPhase stays where it was, since no samples
// of the stream went by.
AutomationPlanner::Due AutomationPlanner::endBlockUnrendered (uint32_t queued) noexcept
{
    lines.endBlock();
    Due due;
    due.sample = numSamples;
    for (int lane = 0; lane < numLanes; ++lane)
    {
        if ((queued & (1u << lane)) == 0)
            continue;
        const auto i = static_cast<size_t> (lane);
        const auto value = lines.valueAtEnd (lane);
        due.values[i] = value;
        if (isSwitch (lane))
            due.heard[i] = onOrOff (value);
        else
        {
            due.heard[i] = stepOf (lane, value);
            valueOnTheGrid[i] = static_cast<float> (value);
        }
        due.lanes |= 1u << lane;
    }
    take (due);
    return due;
}
} // namespace tessaravine::vst3
