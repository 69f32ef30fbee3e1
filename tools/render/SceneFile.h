#pragma once

#include "RenderOptions.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace tessaravine
{

// What one Tessaravine in a scene is set to: a user preset first, then values in the plug-in's
// units, then automation points in seconds of the mix (sorted by time, a jump's two in order).
struct SourceSettings
{
    std::optional<juce::String> presetName;
    std::map<juce::String, float> parameterValues;
    std::vector<AutomationPoint> automation;
};

struct SceneSource
{
    juce::String name;
    juce::File file;
    std::optional<juce::String> layout; // for a file of more than two channels that does not name them
    double startSeconds = 0.0;          // where the file begins in the mix
    double gainDecibels = 0.0;          // applied to the file before the render
    SourceSettings settings;
};

// A scene file: its sources, each rendered by its own Tessaravine, and the one listener they share.
struct Scene
{
    std::optional<float> listenerDirection;
    std::vector<AutomationPoint> listenerAutomation; // of listenerDirection
    std::vector<SceneSource> sources;
};

// Longer than any programme; a time beyond it is a mistake, not a mix.
inline constexpr double longestSceneSeconds = 48.0 * 3600.0;
// Each source's file stays open for the render, and its stem too: well within the 1,024 files a
// process may have open by default.
inline constexpr size_t mostSceneSources = 256;

// Reads and checks a scene file; every fault is named with its place in the file.
std::variant<Scene, UsageError> readSceneFile (const juce::File& file);

// The same, from the file's text: `folder` is where its relative paths start.
std::variant<Scene, UsageError> parseScene (const juce::String& text, const juce::String& fileName,
                                            const juce::File& folder);
} // namespace tessaravine
