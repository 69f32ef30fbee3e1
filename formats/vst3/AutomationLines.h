#pragma once

// A host's automation for one block, as VST3 defines it: each point of a parameter's queue is the
// end of a straight line from the point before it (the first from the value the previous block
// ended on), and after the last point the value stays. A switch has no line: it changes at its
// point's sample.
//
// A point may stand one past the block's last sample, at offset numSamples: the value the line
// reaches as the next block starts (Ardour ends every block's automation so). The line runs on
// to it across the block's end, and the next block's line starts from there.
//
// Whatever the host sends is taken safely: points after that land on it, points before the
// block's start on its first, a point earlier than the one before it on that one's
// sample, values outside 0..1 are clamped, values that are not numbers are skipped, and no more
// points are read than the block can hold.

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>
#include <cstdint>
#include <limits>

namespace tessaravine::vst3
{

// The lowest lane in a mask of lanes (not empty): masks are walked lane by lane with it.
inline int lowestLane (uint32_t mask) noexcept
{
    return __builtin_ctz (mask);
}

template <int numLanes>
class AutomationLines
{
public:
    using Queue = Steinberg::Vst::IParamValueQueue;

    // Whether a lane is a switch (no lines) and its value before any block.
    void setLane (int lane, bool isSwitch, double value) noexcept
    {
        lanes[static_cast<size_t> (lane)].isSwitch = isSwitch;
        lanes[static_cast<size_t> (lane)].value = value;
    }
    // The value the lane last reached (the host's view of it).
    double valueAtEnd (int lane) const noexcept { return lanes[static_cast<size_t> (lane)].value; }
    // Takes a value set elsewhere as the lane's, for the next line to start from.
    void resetValue (int lane, double value) noexcept
    {
        lanes[static_cast<size_t> (lane)].value = value;
        lanes[static_cast<size_t> (lane)].valueSample = -1;
    }

    // Starts a block of numSamples (0 takes the points as at one sample).
    void beginBlock (int numSamplesInBlock) noexcept
    {
        lastSample = numSamplesInBlock > 0 ? numSamplesInBlock - 1 : 0;
        pastTheEnd = numSamplesInBlock > 0 ? numSamplesInBlock : 0;
        for (auto& lane : lanes)
            lane.queue = nullptr;
        queued = 0;
    }

    void setQueue (int lane, Queue* queue) noexcept
    {
        auto& l = lanes[static_cast<size_t> (lane)];
        l.queue = queue;
        if (queue != nullptr)
            queued |= 1u << lane;
        else
            queued &= ~(1u << lane);
        // A queue holds at most a point per sample (and a jump's two): more than that are not
        // read, so a count a host got wrong costs no more than the block.
        const auto mostPoints = 2 * (lastSample + 2);
        l.pointCount = queue != nullptr ? queue->getPointCount() : 0;
        l.pointCount = l.pointCount < mostPoints ? l.pointCount : mostPoints;
        l.nextPoint = 0;
        l.fromSample = l.valueSample;
        l.fromValue = l.value;
        l.hasNext = false;
        loadNext (l);
    }

    bool hasQueue (int lane) const noexcept { return lanes[static_cast<size_t> (lane)].queue != nullptr; }

    // Moves every lane with a queue to sample t (never backwards within a block).
    void moveTo (int t) noexcept
    {
        for (auto m = queued; m != 0; m &= m - 1)
        {
            auto& lane = lanes[static_cast<size_t> (lowestLane (m))];
            lane.arrivedFromSample = lane.fromSample;
            lane.arrivedFromValue = lane.fromValue;
            while (lane.hasNext && lane.toSample <= t)
            {
                lane.fromSample = lane.toSample;
                lane.fromValue = lane.toValue;
                loadNext (lane);
            }
        }
        position = t;
    }

    // Whether the last move landed on one of the lane's points, and whether that point ends a
    // line of at most one sample from the value before it: a jump, as VST3 writes one.
    bool landedOnPoint (int lane) const noexcept
    {
        const auto& l = lanes[static_cast<size_t> (lane)];
        return l.queue != nullptr && l.fromSample == position && l.arrivedFromSample != l.fromSample;
    }
    bool arrivedInOneSample (int lane) const noexcept
    {
        const auto& l = lanes[static_cast<size_t> (lane)];
        return position - l.arrivedFromSample <= 1;
    }
    double valueBeforeLastPoint (int lane) const noexcept { return lanes[static_cast<size_t> (lane)].arrivedFromValue; }

    // A lane's value at the sample last moved to.
    double valueNow (int lane) const noexcept { return valueAt (lane, position); }

    // A lane's value at a sample between the current one and its next point.
    double valueAt (int lane, int sample) const noexcept
    {
        const auto& l = lanes[static_cast<size_t> (lane)];
        if (! l.hasNext || l.isSwitch)
            return l.fromValue;
        const auto from = static_cast<double> (l.fromSample), to = static_cast<double> (l.toSample);
        return l.fromValue + (l.toValue - l.fromValue) * ((static_cast<double> (sample) - from) / (to - from));
    }

    // The sample of the lane's next point, where its line ends; past any block if it has none.
    int nextPointOf (int lane) const noexcept
    {
        const auto& l = lanes[static_cast<size_t> (lane)];
        return l.queue != nullptr && l.hasNext ? l.toSample : std::numeric_limits<int>::max();
    }

    // Whether the lane moves along a line between here and its next point.
    bool lineMoves (int lane) const noexcept
    {
        const auto& l = lanes[static_cast<size_t> (lane)];
        return l.queue != nullptr && l.hasNext && ! l.isSwitch && l.toValue != l.fromValue;
    }

    // The next sample after the current one at which a point lands; past the block if none.
    int nextPoint() const noexcept
    {
        auto next = lastSample + 1;
        for (auto m = queued; m != 0; m &= m - 1)
        {
            const auto& lane = lanes[static_cast<size_t> (lowestLane (m))];
            if (lane.hasNext && lane.toSample < next)
                next = lane.toSample;
        }
        return next;
    }

    // Ends the block: every lane stands on its last point.
    void endBlock() noexcept
    {
        moveTo (lastSample);
        for (auto& lane : lanes)
            if (lane.queue == nullptr)
                lane.valueSample = -1; // held through the whole block
            else
            {
                auto reached = lane.fromSample;
                while (lane.hasNext)
                {
                    lane.fromValue = lane.toValue;
                    reached = lane.toSample;
                    loadNext (lane);
                }
                lane.value = lane.fromValue;
                // A point past the end is the next block's first sample; any other, the line
                // starts from the sample before that block.
                lane.valueSample = reached >= pastTheEnd && pastTheEnd > lastSample ? 0 : -1;
                lane.queue = nullptr;
            }
        queued = 0;
    }

private:
    struct Lane
    {
        Queue* queue = nullptr;
        bool isSwitch = false;
        double value = 0.0;
        int valueSample = -1; // where the value stands, from the next block's start
        int arrivedFromSample = -1; // the line the last move came along
        double arrivedFromValue = 0.0;
        Steinberg::int32 pointCount = 0, nextPoint = 0;
        int fromSample = -1;
        double fromValue = 0.0;
        bool hasNext = false;
        int toSample = 0;
        double toValue = 0.0;
    };

    void loadNext (Lane& lane) noexcept
    {
        lane.hasNext = false;
        while (lane.nextPoint < lane.pointCount)
        {
            Steinberg::int32 offset = 0;
            Steinberg::Vst::ParamValue value = 0.0;
            if (lane.queue->getPoint (lane.nextPoint++, offset, value) != Steinberg::kResultOk || ! (value == value))
                continue;
            const auto earliest = lane.fromSample < 0 ? 0 : lane.fromSample;
            lane.toSample = offset < earliest ? earliest : (offset > pastTheEnd ? pastTheEnd : static_cast<int> (offset));
            lane.toValue = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
            lane.hasNext = true;
            return;
        }
    }

    std::array<Lane, static_cast<size_t> (numLanes)> lanes {};
    int lastSample = 0;
    int pastTheEnd = 0; // one past the last sample; equal to it in a block of no samples
    int position = 0;
    uint32_t queued = 0; // the lanes with a queue this block
};
} // namespace tessaravine::vst3
