#pragma once

// What the fuzz targets of the files shared between processes have in common. Included by one file
// of each, which it gives libFuzzer's start-up hook.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tessaravine::fuzzing
{
// A finite value within [-limit, limit]: what a window can draw.
inline bool within (float value, float limit)
{
    return std::isfinite (value) && std::abs (value) <= limit;
}

// A folder of the target's own for the files it writes, made as libFuzzer starts.
inline juce::File& scratchFolder()
{
    static juce::File folder;
    return folder;
}

// The clock of the first slot's heartbeat, which stands at `offset`, so the slots the input writes
// with it are live; a clock, not any number.
inline juce::int64 firstHeartbeat (const std::uint8_t* data, size_t size, size_t offset)
{
    juce::int64 now = 0;
    if (size >= offset + sizeof now)
        std::memcpy (&now, data + offset, sizeof now);
    return std::clamp<juce::int64> (now, 0, juce::int64 (1) << 50);
}
} // namespace tessaravine::fuzzing

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    auto& folder = tessaravine::fuzzing::scratchFolder();
    folder = juce::File::createTempFile ("fuzz-shared-file");
    folder.createDirectory();
    return 0;
}
