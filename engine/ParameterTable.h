#pragma once

#include "ParameterIDs.h"

#include <cstddef>
#include <cstring>
#include <string_view>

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

// The parameters by type, in the table's (and so the hosts') order. The ID strings stay what
// hosts, projects and files know them by.
enum class Parameter
{
    sourceX,
    sourceY,
    sourceDirection,
    listenerDirection,
    blur,
    output,
    mix,
    bypass,
};
inline constexpr std::size_t numParameters = std::size (parameterTable);

constexpr const ParameterInfo& infoOf (Parameter p) noexcept
{
    return parameterTable[static_cast<std::size_t> (p)];
}
constexpr const char* idOf (Parameter p) noexcept
{
    return infoOf (p).id;
}
static_assert (std::string_view (idOf (Parameter::sourceX)) == ParameterIDs::sourceX
                   && std::string_view (idOf (Parameter::sourceY)) == ParameterIDs::sourceY
                   && std::string_view (idOf (Parameter::sourceDirection)) == ParameterIDs::sourceDirection
                   && std::string_view (idOf (Parameter::listenerDirection)) == ParameterIDs::listenerDirection
                   && std::string_view (idOf (Parameter::blur)) == ParameterIDs::blur
                   && std::string_view (idOf (Parameter::output)) == ParameterIDs::output
                   && std::string_view (idOf (Parameter::mix)) == ParameterIDs::mix
                   && std::string_view (idOf (Parameter::bypass)) == ParameterIDs::bypass
                   && numParameters == 8,
               "the type's order is the table's");

// The entry for an ID; nullptr for one that is not a parameter.
inline const ParameterInfo* findParameterInfo (const char* id) noexcept
{
    for (const auto& info : parameterTable)
        if (std::strcmp (info.id, id) == 0)
            return &info;
    return nullptr;
}
} // namespace tessaravine
