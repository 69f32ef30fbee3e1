// libFuzzer target: the shared scene file may hold anything another program, a damaged disk or a
// hostile process left in it.
#include "SharedFileFuzzing.h"

#include "services/scene/SharedScene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace tessaravine;

using fuzzing::within;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto now = fuzzing::firstHeartbeat (data, size, 16 + 16);

    // What is read is only what a window can draw.
    for (const auto& s : SharedScene::sourcesIn (data, size, 1, now))
        if (! within (s.x, 1.0f) || ! within (s.y, 1.0f) || ! within (s.sourceDegrees, 180.0f)
            || ! within (s.listenerDegrees, 180.0f) || s.name.isEmpty() || s.name.getNumBytesAsUTF8() > 63 || s.order < 0)
            std::abort();

    // A whole turn on the bytes as a file: one of ours comes out whole, anyone else's as it was.
    const auto file = fuzzing::scratchFolder().getChildFile ("Scene.shared");
    file.replaceWithData (data, size);
    const bool ours = SharedScene::classify (data, size) != SharedScene::Contents::notOurs;
    {
        SharedScene scene (file);
        SceneSource source;
        source.name = "Fuzz";
        if (scene.publish ({ source }) != ours)
            std::abort();
    }
    juce::MemoryBlock after;
    file.loadFileAsData (after);
    if (ours ? after.getSize() != 16 + 112 * SharedScene::slotCount : after != juce::MemoryBlock (data, size))
        std::abort();
    return 0;
}
