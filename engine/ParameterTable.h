#pragma once

#include "ParameterIDs.h"

#include <cstring>

namespace tessaravine
{

// Everything that defines the eight parameters, once: the layout, the presets and the window's
// defaults all read it. The order is the hosts' parameter order.
struct ParameterInfo
{
    const char* id;
    const char* name;
    float minimum, maximum, step;
    float defaultValue;
    const char* label; // unit shown beside the value; empty for none
    bool isSwitch;     // off / on, not a range
};

inline constexpr ParameterInfo parameterTable[] = {
    { ParameterIDs::sourceX, "Source X", -1.0f, 1.0f, 0.001f, 0.0f, "", false },
    { ParameterIDs::sourceY, "Source Y", -1.0f, 1.0f, 0.001f, 0.12f, "", false },
    { ParameterIDs::sourceDirection, "Source Direction", -180.0f, 180.0f, 0.01f, 180.0f, "deg", false },
    { ParameterIDs::listenerDirection, "Listener Direction", -180.0f, 180.0f, 0.01f, 0.0f, "deg", false },
    { ParameterIDs::blur, "Surface Blur", 0.0f, 1.0f, 0.001f, 0.55f, "", false },
    { ParameterIDs::output, "Output", -24.0f, 12.0f, 0.01f, 0.0f, "dB", false },
    { ParameterIDs::mix, "Mix", 0.0f, 1.0f, 0.001f, 1.0f, "", false },
    { ParameterIDs::bypass, "Bypass", 0.0f, 1.0f, 1.0f, 0.0f, "", true },
};

// The entry for an ID; nullptr for one that is not a parameter.
inline const ParameterInfo* findParameterInfo (const char* id) noexcept
{
    for (const auto& info : parameterTable)
        if (std::strcmp (info.id, id) == 0)
            return &info;
    return nullptr;
}
} // namespace tessaravine
