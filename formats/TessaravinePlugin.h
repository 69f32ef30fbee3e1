#pragma once

// The one place the plug-in is made, for every format: the processor, its services and its window.

#include "engine/TessaravineAudioProcessor.h"
#include "services/PluginServices.h"

#include <memory>

namespace tessaravine
{

std::unique_ptr<TessaravineAudioProcessor> makeTessaravinePlugin (PluginServices::Options options = {});
} // namespace tessaravine
