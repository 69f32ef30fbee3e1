#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace tessaravine
{

// One timed parameter value from an automation file: from `seconds` on, `parameterId` is `value`.
struct AutomationPoint
{
    double seconds = 0.0;
    juce::String parameterId;
    float value = 0.0f;
};

// The source circles the listener once per `periodSeconds`, facing it, at the radius of its
// start position (or `radius` when given).
struct OrbitMotion
{
    // The position smoothing takes 70 ms: a faster turn than this would only shrink the circle.
    static constexpr double shortestPeriodSeconds = 0.5;

    double periodSeconds = 8.0;
    std::optional<float> radius;
};

struct RenderOptions
{
    juce::File input, output;
    std::optional<juce::File> sceneFile;           // the sources come from it; then there is no input
    std::optional<juce::File> stemsFolder;         // each source's render is also written there
    int threads = 0;                               // 0: one per core
    std::optional<juce::String> layout;            // a bed's loudspeakers, where its file names none
    double speakerDistanceMetres = 2.0;
    std::optional<double> lfeDecibels;             // the LFE is left out unless given
    std::optional<juce::String> programme;         // an ADM file's programme, where not its first
    bool skipUnsupported = false;                  // an ADM file's HOA and Matrix content left out
    std::optional<juce::String> presetName;        // a user preset, applied first
    std::map<juce::String, float> parameterValues; // real units, applied after the preset
    std::vector<AutomationPoint> automation;        // sorted by time
    std::optional<OrbitMotion> orbit;
    bool orbitPeriodGiven = false;
    int blockSize = 512;
    int bitsPerSample = 24; // 24-bit integer or 32-bit float
    bool quiet = false;
    bool keepInputLength = false; // otherwise the plug-in's tail follows the input

    std::optional<juce::File> demoFolder;
    bool showHelp = false;
    bool showVersion = false;
};

// What went wrong with the command line or its files, in words for the user.
struct UsageError
{
    juce::String message;
};

// Parses the command line; on failure returns the error instead of options.
std::variant<RenderOptions, UsageError> parseRenderOptions (const juce::StringArray& args);

// Puts points in time order, keeping the order of points at one time (a jump's two).
void sortByTime (std::vector<AutomationPoint>& points);

// Reads an automation file: one "seconds parameterId value" triple per line, '#' starts a comment.
std::variant<std::vector<AutomationPoint>, UsageError> readAutomationFile (const juce::File& file);

// Strict number parsing: the whole text must be one finite decimal number.
std::optional<double> parseNumber (const juce::String& text);

bool isParameterId (const juce::String& text);

juce::String renderUsage();
} // namespace tessaravine
