#pragma once

#include "services/PluginServices.h"
#include "support/ProcessorFixtures.h"

#include <memory>

namespace testing_support
{
// The processor with the services a plug-in has: presets and the scene of this process; and, as in
// a host, the head tracker and the scene across processes too. No window: the services' tests open
// none (the window's tests make theirs with WindowFixtures.h).
inline std::unique_ptr<TessaravineAudioProcessor> makePlugin (bool asInAHost = false,
                                                              PresetLibrary::LostChangesReport reportLostPresetChanges = {})
{
    auto processor = std::make_unique<TessaravineAudioProcessor>();
    processor->setSurroundings (std::make_unique<PluginServices> (
        *processor, PluginServices::Options { asInAHost, asInAHost, std::move (reportLostPresetChanges) }));
    return processor;
}

inline PluginServices& servicesOf (const TessaravineAudioProcessor& p)
{
    return *PluginServices::of (p);
}
} // namespace testing_support
