#pragma once

#include "editor/TessaravineAudioProcessorEditor.h"
#include "support/PluginFixtures.h"

namespace testing_support
{
// A plug-in with its services that makes its windows too, as the formats make it.
inline std::unique_ptr<TessaravineAudioProcessor> withWindows (std::unique_ptr<TessaravineAudioProcessor> plugin)
{
    serveWindows (*plugin, servicesOf (*plugin));
    return plugin;
}

inline std::unique_ptr<TessaravineAudioProcessor> makePluginWithWindows (
    bool asInAHost = false, PresetLibrary::LostChangesReport reportLostPresetChanges = {})
{
    return withWindows (makePlugin (asInAHost, std::move (reportLostPresetChanges)));
}
} // namespace testing_support
