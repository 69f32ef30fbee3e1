// The VST3's automation planner on hand-made queues, in the shapes hosts send: what the render
// hears of Source X at every sample of the stream. The same automation cut into other blocks must
// be heard the same, to the bit.
#include "formats/vst3/AutomationPlanner.h"
#include "harness/RawVst3Host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using tessaravine::parameterTable;
using tessaravine::vst3::AutomationPlanner;
using Points = std::vector<std::pair<Steinberg::int32, double>>;

// The plug-in's parameters as the processor makes them: their ranges and steps.
struct TableParameters
{
    TableParameters()
    {
        for (size_t i = 0; i < pointers.size(); ++i)
        {
            const auto& info = parameterTable[i];
            owned.push_back (std::make_unique<juce::AudioParameterFloat> (
                juce::ParameterID { info.id, 0 }, info.name,
                juce::NormalisableRange<float> (info.minimum, info.maximum, info.step, 1.0f), info.defaultValue));
            pointers[i] = owned.back().get();
        }
    }
    std::vector<std::unique_ptr<juce::AudioParameterFloat>> owned;
    AutomationPlanner::Parameters pointers {};
};

// One block: its length and Source X's points (none: no queue).
struct Block
{
    int numSamples;
    Points sourceX;
};

struct Heard
{
    std::vector<float> samples; // what the render hears of Source X, sample by sample
    float afterwards = 0.0f;    // and once the last block is done
};

// Walks the blocks as the VST3 does: every value heard until the next change, then the change.
Heard hear (const std::vector<Block>& blocks)
{
    TableParameters parameters;
    AutomationPlanner planner (parameters.pointers);
    Heard heard;
    for (const auto& block : blocks)
    {
        rawvst3::ValueQueue queue (0, block.sourceX);
        planner.beginBlock (block.numSamples);
        if (! block.sourceX.empty())
            planner.setQueue (0, &queue);
        const auto start = heard.samples.size();
        heard.samples.resize (start + static_cast<size_t> (block.numSamples));
        int heardUpTo = 0;
        const auto hearUpTo = [&] (int end) {
            std::fill (heard.samples.begin() + static_cast<long> (start) + heardUpTo,
                       heard.samples.begin() + static_cast<long> (start) + end, planner.heard (0));
            heardUpTo = end;
        };
        auto due = planner.first();
        while (planner.next (due, block.numSamples))
        {
            hearUpTo (due.sample);
            planner.take (due);
        }
        hearUpTo (block.numSamples);
        planner.endBlock (block.sourceX.empty() ? 0u : 1u);
    }
    heard.afterwards = planner.heard (0);
    return heard;
}

// Source X moving left to right across the plan, normalised: on this line every fourth sample's
// value is one a float holds exactly.
double line (int sample) { return 0.25 + sample / 64.0; }
float plain (double normalised) { return -1.0f + 2.0f * static_cast<float> (normalised); }
// And at rest, Source X's step.
float step (double normalised)
{
    const juce::NormalisableRange<float> range (-1.0f, 1.0f, 0.001f, 1.0f);
    return range.snapToLegalValue (range.convertFrom0to1 (static_cast<float> (normalised)));
}

struct Case
{
    const char* name;
    std::vector<Block> blocks;
    std::vector<std::pair<int, float>> heardAt; // samples and what must be heard there
    float afterwards;
};

// Source X starts at its default, 0 (0.5 normalised): a line's first point jumps from there.
const std::vector<Case> cases = {
    { "Ardour's shape: each block's value at 0 and the line's value at numSamples, one past it",
      { { 8, { { 0, line (0) }, { 8, line (8) } } }, { 8, { { 0, line (8) }, { 8, line (16) } } } },
      { { 0, plain (line (0)) }, { 3, plain (line (0)) }, { 4, plain (line (4)) }, { 12, plain (line (12)) }, { 15, plain (line (12)) } },
      plain (line (16)) },
    { "a line between two of the parameter's steps is heard as it moves, not on a step",
      { { 16, { { 0, 0.5 }, { 16, 0.5004 } } } },
      { { 0, 0.0f }, { 4, plain (0.5001) }, { 12, plain (0.5003) } },
      plain (0.5004) },
    { "the same line in one block",
      { { 16, { { 0, line (0) }, { 16, line (16) } } } },
      { { 0, plain (line (0)) }, { 4, plain (line (4)) }, { 12, plain (line (12)) } },
      plain (line (16)) },
    { "one point per block at 0: the value steps where the line is",
      { { 4, { { 0, line (0) } } }, { 4, { { 0, line (4) } } }, { 4, { { 0, line (8) } } }, { 4, { { 0, line (12) } } } },
      { { 0, plain (line (0)) }, { 4, plain (line (4)) }, { 12, plain (line (12)) }, { 15, plain (line (12)) } },
      // Resting on the last point: its step.
      step (line (12)) },
    { "one point per block at its last sample, in blocks of six",
      { { 6, { { 0, line (0) }, { 5, line (5) } } }, { 6, { { 5, line (11) } } }, { 4, { { 3, line (15) } } } },
      { { 0, plain (line (0)) }, { 4, plain (line (4)) }, { 8, plain (line (8)) }, { 12, plain (line (12)) } },
      plain (line (15)) },
    { "a jump between two adjacent samples off the grid, heard at its sample",
      { { 16, { { 0, 0.25 }, { 6, 0.25 }, { 7, 0.75 } } } },
      { { 6, -0.5f }, { 7, 0.5f }, { 15, 0.5f } },
      0.5f },
    { "the same jump across two blocks",
      { { 7, { { 0, 0.25 }, { 6, 0.25 } } }, { 9, { { 0, 0.75 } } } },
      { { 6, -0.5f }, { 7, 0.5f }, { 15, 0.5f } },
      0.5f },
    { "a point past the block is where the line reaches as the next block starts",
      { { 8, { { 0, line (0) }, { 20, line (16) } } } },
      { { 4, plain (line (8)) } },
      plain (line (16)) },
    { "a point before the one before is taken at that one's sample: a jump there",
      { { 16, { { 8, 0.5 }, { 4, 0.75 } } } },
      { { 7, 0.0f }, { 8, 0.5f } },
      0.5f },
    { "two points at one sample: the second holds from there",
      { { 16, { { 4, 0.75 }, { 4, 0.25 } } } },
      // Towards the first from where the value stood, one sample before the block.
      { { 0, plain (0.5 + 0.25 / 5.0) }, { 3, plain (0.5 + 0.25 / 5.0) }, { 4, -0.5f }, { 15, -0.5f } },
      -0.5f },
};
} // namespace

TEST (AutomationPlanner, HearsEveryShapeOfQueueAsTheLineItDescribes)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto heard = hear (c.blocks);
        for (const auto& [sample, expected] : c.heardAt)
            EXPECT_FLOAT_EQ (heard.samples.at (static_cast<size_t> (sample)), expected) << "sample " << sample;
        EXPECT_FLOAT_EQ (heard.afterwards, c.afterwards);
    }
}

TEST (AutomationPlanner, TheSameAutomationInOtherBlocksIsHeardTheSameToTheBit)
{
    const auto sameSamples = [] (const Case& a, const Case& b, size_t length) {
        SCOPED_TRACE (std::string (a.name) + " / " + b.name);
        const auto x = hear (a.blocks), y = hear (b.blocks);
        for (size_t i = 0; i < length; ++i)
            EXPECT_EQ (x.samples.at (i), y.samples.at (i)) << "sample " << i;
    };
    // Ardour's two blocks, one block, points at each block's last sample: one line.
    sameSamples (cases[0], cases[2], 16);
    sameSamples (cases[2], cases[4], 16);
    // On the grid a block's point at 0 hears what the line has there, and holds it as the line's
    // value is held between the grid's samples.
    sameSamples (cases[2], cases[3], 16);
    sameSamples (cases[5], cases[6], 16);
}
