#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace tessaravine
{

// An automation file's points as a host's lanes are followed: each parameter's points, at their
// nearest samples, are the ends of straight lines; two points at one time are a jump; before a
// parameter's first point its set value holds, after its last the last value does. As the VST3
// takes a host's lines: the first point and a jump are heard at their own sample, everything else
// on the samples that are multiples of four on the stream: while the value moves, the value itself
// (between the parameter's steps), once it rests the parameter's step. The values depend on the
// sample alone, so the render does not depend on its block size.
class AutomationTimeline
{
public:
    AutomationTimeline (const std::vector<AutomationPoint>& points, double sampleRate,
                        juce::AudioProcessorValueTreeState& parameters);

    bool isEmpty() const noexcept { return lanes.empty(); }

    // Whether any parameter's value changes at this sample (samples in order, from 0); the
    // changes are then set by apply().
    bool changesAt (juce::int64 sample);
    void apply();

private:
    struct Point
    {
        juce::int64 sample;
        float value;
    };
    struct Lane
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* rendered = nullptr; // what the render reads
        std::vector<Point> points;
        size_t next = 0;          // the first point after the sample last asked about
        float heard = 0.0f;       // the value the render has
        float normalisedOnTheGrid = 0.0f; // the lane's value on the grid's last sample
        bool started = false;     // a point has been reached
        std::optional<float> due; // set by changesAt, for apply, with what the render hears of it
        float dueHeard = 0.0f;
    };

    // A value as a host sends it: normalised, within the range.
    static float normalisedOf (const juce::RangedAudioParameter& parameter, float value);
    std::optional<float> valueAt (Lane& lane, juce::int64 sample) const;

    std::vector<Lane> lanes;
};
} // namespace tessaravine
