#include "AutomationTimeline.h"

#include "SourceRender.h"

#include <cmath>

namespace tessaravine
{

AutomationTimeline::AutomationTimeline (const std::vector<AutomationPoint>& points, double sampleRate,
                                        juce::AudioProcessorValueTreeState& parameters)
{
    // The points are in time order (a jump's two in the file's order), and so stay each lane's.
    for (const auto& point : points)
    {
        auto* parameter = parameters.getParameter (point.parameterId);
        if (parameter == nullptr)
            continue;
        auto lane = std::find_if (lanes.begin(), lanes.end(), [&] (const Lane& l) { return l.parameter == parameter; });
        if (lane == lanes.end())
        {
            lanes.push_back ({});
            lane = std::prev (lanes.end());
            lane->parameter = parameter;
            lane->rendered = parameters.getRawParameterValue (point.parameterId);
            lane->normalisedOnTheGrid = parameter->getValue();
        }
        lane->points.push_back ({ std::llround (point.seconds * sampleRate), point.value });
    }
}

float AutomationTimeline::normalisedOf (const juce::RangedAudioParameter& parameter, float value)
{
    const auto& range = parameter.getNormalisableRange();
    return range.convertTo0to1 (juce::jlimit (range.start, range.end, value));
}

std::optional<float> AutomationTimeline::valueAt (Lane& lane, juce::int64 sample) const
{
    auto& points = lane.points;
    while (lane.next < points.size() && points[lane.next].sample <= sample)
        ++lane.next;
    if (lane.next == 0)
        return std::nullopt; // before the first point: the set value holds
    const auto& from = points[lane.next - 1];
    if (lane.next == points.size())
        return from.value;
    const auto& to = points[lane.next];
    const auto along = static_cast<double> (sample - from.sample) / static_cast<double> (to.sample - from.sample);
    return static_cast<float> (from.value + (static_cast<double> (to.value) - from.value) * along);
}

bool AutomationTimeline::changesAt (juce::int64 sample)
{
    bool any = false;
    for (auto& lane : lanes)
    {
        lane.due.reset();
        const auto before = lane.next;
        const auto value = valueAt (lane, sample);
        if (! value)
            continue;
        // The first point and a jump heard at their own sample, the rest on the stream's
        // multiples of four: while the value moves (it is not the one it had on the grid's last
        // sample) the line itself, at rest the parameter's step.
        const auto& points = lane.points;
        const bool jump = lane.next != before && lane.next >= 2 && points[lane.next - 1].sample == sample
                       && points[lane.next - 2].sample == sample;
        const bool onGrid = sample % 4 == 0;
        if (! jump && lane.started && ! onGrid)
            continue;
        const auto normalised = normalisedOf (*lane.parameter, *value);
        const bool moving = normalised != lane.normalisedOnTheGrid;
        if (onGrid)
            lane.normalisedOnTheGrid = normalised;
        // The parameter's range without its snapping while it moves, as the VST3 hears a host.
        const auto heard = moving ? lane.parameter->getNormalisableRange().convertFrom0to1 (normalised)
                                  : lane.parameter->convertFrom0to1 (normalised);
        if (lane.started && heard == lane.heard)
            continue;
        lane.started = true;
        lane.heard = heard;
        lane.due = *value;
        lane.dueHeard = heard;
        any = true;
    }
    return any;
}

void AutomationTimeline::apply()
{
    for (auto& lane : lanes)
        if (lane.due)
        {
            ParameterAccess::writeReal (*lane.parameter, *lane.due);
            lane.rendered->store (lane.dueHeard, std::memory_order_relaxed);
        }
}
} // namespace tessaravine
