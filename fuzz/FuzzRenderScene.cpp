// libFuzzer target: a scene file for the render tool is whatever a user, a script or another tool
// wrote.
#include "tools/render/SceneFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace tessaravine;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
    const auto parsed = parseScene (text, "fuzz.json", juce::File::getSpecialLocation (juce::File::tempDirectory));

    // What is read is only what the render can take: finite times in order and values in range.
    if (const auto* scene = std::get_if<Scene> (&parsed))
        for (const auto& source : scene->sources)
        {
            if (! (source.startSeconds >= 0.0 && source.startSeconds <= longestSceneSeconds) || ! std::isfinite (source.gainDecibels))
                std::abort();
            double previous = 0.0;
            for (const auto& point : source.settings.automation)
            {
                if (! (point.seconds >= previous) || ! std::isfinite (point.value))
                    std::abort();
                previous = point.seconds;
            }
        }
    return 0;
}
