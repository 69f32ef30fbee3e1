#pragma once

#include "MixRender.h"
#include "SceneFile.h"

namespace tessaravine
{

// What the command line asks for, as sources to render: one file as one source, a surround bed
// as one source per loudspeaker, or a scene file's sources, each with its file opened and checked.
struct PlannedRender
{
    MixPlan plan;
    std::vector<juce::File> inputFiles;
    juce::StringArray leftOut; // what was not rendered, for the user
};

std::variant<PlannedRender, UsageError> planRender (const RenderOptions& options);

// The scene a single input makes: one source with the command line's settings.
Scene sceneOfOneFile (const RenderOptions& options);
} // namespace tessaravine
