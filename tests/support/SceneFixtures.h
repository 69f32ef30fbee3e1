#pragma once

#include "engine/ParameterIDs.h"
#include "support/PluginFixtures.h"

namespace testing_support
{
// An instance with its services (so in the scene), its source and listener where the test says.
struct Placed
{
    float x, y, direction, listener;
};

inline std::unique_ptr<TessaravineAudioProcessor> placed (const Placed& p, bool asInAHost = false)
{
    auto processor = makePlugin (asInAHost);
    setReal (*processor, ParameterIDs::sourceX, p.x);
    setReal (*processor, ParameterIDs::sourceY, p.y);
    setReal (*processor, ParameterIDs::sourceDirection, p.direction);
    setReal (*processor, ParameterIDs::listenerDirection, p.listener);
    return processor;
}
} // namespace testing_support
