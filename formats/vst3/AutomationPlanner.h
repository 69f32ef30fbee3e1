#pragma once

// What the render hears of a host's automation, sample by sample, as the VST3 takes it:
//
// - a switch (either bypass) changes at its point's sample;
// - a value is heard on the stream's multiples of four (counted from the activation, across
//   blocks), and a jump (a line of at most one sample that moves more than a step and a half of
//   the parameter) at its own sample;
// - while a value moves (it is not the one it had on the grid's last sample), the render hears
//   the host's value itself, between the parameter's steps; once it rests, the parameter's step.
//
// All of it follows from the host's values at those samples alone, so where the host cuts its
// blocks (and so where its points and lines end) changes nothing the render hears. A value set
// elsewhere (the window, a preset, a restored state) is taken at its step, and the host's next
// line starts from it. Real-time safe.

#include "AutomationLines.h"
#include "engine/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>

namespace tessaravine::vst3
{

class AutomationPlanner
{
public:
    // The plug-in's parameters, in the table's order, and the host's own bypass after them.
    static constexpr int numParameters = static_cast<int> (tessaravine::numParameters);
    static constexpr int hostBypassLane = numParameters;
    static constexpr int numLanes = numParameters + 1;
    static constexpr int32_t runOfFour = 4;

    using Parameters = std::array<const juce::RangedAudioParameter*, numParameters>;
    explicit AutomationPlanner (const Parameters& parameters);

    // A value set elsewhere, normalised: what the render has, and where the host's next line
    // starts from.
    void takeValueFromElsewhere (int lane, float normalised) noexcept;
    // The host's bypass as the instance has it now.
    void takeHostBypass (bool bypassed) noexcept;

    // The stream starts again (an activation): its grid counts from here.
    void restartStream() noexcept { streamPhase = 0; }

    // A block of numSamples, then its queues (at most one per lane).
    void beginBlock (int32_t numSamples) noexcept;
    void setQueue (int lane, Steinberg::Vst::IParamValueQueue* queue) noexcept { lines.setQueue (lane, queue); }

    // What changes at a sample: the lanes heard anew there, their values (normalised) and what the
    // render hears of each (in the parameter's own units; a switch's is its value).
    struct Due
    {
        int32_t sample = 0;
        uint32_t lanes = 0;
        std::array<double, numLanes> values {};
        std::array<float, numLanes> heard {};
        bool changesLater = false; // some lane is heard anew at the grid's next sample

        bool has (int lane) const noexcept { return (lanes & (1u << lane)) != 0; }
    };

    // The block's first sample (taken at once as what the render has), then each later sample at
    // which something may be heard anew, up to `limit` (always stopping there); next() returns
    // false once the block is done. A Due from next() is taken by take(), before the next call:
    // until then heard() still tells what the render had before it.
    Due first() noexcept;
    bool next (Due& due, int32_t limit) noexcept;
    void take (const Due& due) noexcept;

    // Ends the block: where each lane with points stands as the next block starts. A switch is
    // taken at once, a value when that block starts on the grid, as its first sample would hear
    // it (that sample looks again).
    Due endBlock (uint32_t queued) noexcept;
    // Ends a block that renders nothing: each lane with points stands on its last, at rest.
    Due endBlockUnrendered (uint32_t queued) noexcept;

    // What the render has of a lane (its heard value; a switch's normalised value).
    float heard (int lane) const noexcept { return heardValue[static_cast<size_t> (lane)]; }

private:
    bool isSwitch (int lane) const noexcept { return lane == hostBypassLane || parameterTable[lane].isSwitch; }
    bool onStreamGrid (int32_t sample) const noexcept { return (streamPhase + sample) % runOfFour == 0; }
    int32_t nextOnStreamGrid (int32_t sample) const noexcept
    {
        return (streamPhase + sample + runOfFour - 1) / runOfFour * runOfFour - streamPhase;
    }
    float stepOf (int lane, double value) const noexcept;
    // While it moves the value itself, at rest the parameter's step.
    float heardOf (int lane, double value, bool moving) const noexcept;
    bool movedSinceTheGrid (int lane, double value) const noexcept
    {
        return static_cast<float> (value) != valueOnTheGrid[static_cast<size_t> (lane)];
    }
    // Whether a lane is heard anew at this sample; changesLater: it is at the grid's next sample.
    bool dueAt (int lane, int32_t sample, double& value, float& heard, bool& changesLater) noexcept;
    Due dueAt (int32_t sample) noexcept;

    Parameters parameters;
    AutomationLines<numLanes> lines;
    std::array<float, numLanes> heardValue {};     // what the render has of each lane
    std::array<float, numLanes> valueOnTheGrid {}; // the host's value on the grid's last sample
    std::array<int32_t, numLanes> quietUntil {};   // within a block: until where a lane changes nothing
    int32_t numSamples = 0;
    int32_t streamPhase = 0; // samples since the activation, modulo a run of four
};
} // namespace tessaravine::vst3
