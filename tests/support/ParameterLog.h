#pragma once

#include "engine/TessaravineAudioProcessor.h"

using namespace tessaravine;

// Records, in order, every gesture and value change of a processor's parameters:
// "+id" when a gesture begins, "=id" for a value change, "-id" when the gesture ends.
struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    explicit ParameterLog (TessaravineAudioProcessor& p, bool withValues = true) : processor (p), recordValues (withValues)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }

    ~ParameterLog() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }

    void parameterValueChanged (int index, float) override
    {
        if (recordValues)
            events.add ("=" + idOf (index));
    }

    void parameterGestureChanged (int index, bool starting) override { events.add ((starting ? "+" : "-") + idOf (index)); }

    juce::String idOf (int index) const
    {
        return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->getParameterID();
    }

    TessaravineAudioProcessor& processor;
    const bool recordValues;
    juce::StringArray events;
};
