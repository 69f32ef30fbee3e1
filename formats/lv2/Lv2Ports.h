#pragma once

#include "engine/ParameterTable.h"

#include <cstdint>
#include <cstring>
#include <iterator>

// The LV2 plug-in's ports, in index order: the plug-in, its window and its turtle all read them
// here. The control ports are the parameters, in the table's order, named by their IDs.
namespace tessaravine::lv2
{
inline constexpr uint32_t numParameterPorts = static_cast<uint32_t> (numParameters);

namespace PortIndex
{
    inline constexpr uint32_t audioInLeft = 0;
    inline constexpr uint32_t audioInRight = 1;
    inline constexpr uint32_t audioOutLeft = 2;
    inline constexpr uint32_t audioOutRight = 3;
    inline constexpr uint32_t firstParameter = 4;
    // The host's own bypass, and the host telling the plug-in it renders offline.
    inline constexpr uint32_t enabled = firstParameter + numParameterPorts;
    inline constexpr uint32_t freeWheeling = enabled + 1;
    inline constexpr uint32_t count = freeWheeling + 1;
} // namespace PortIndex

// The control port of a parameter ID; PortIndex::count for one that is not a parameter.
inline uint32_t portForParameter (const char* id) noexcept
{
    for (uint32_t i = 0; i < numParameterPorts; ++i)
        if (std::strcmp (parameterTable[i].id, id) == 0)
            return PortIndex::firstParameter + i;
    return PortIndex::count;
}

inline constexpr const char* uiUriSuffix = ":UI";
// The property the plug-in's chunk travels in, in every session.
inline constexpr const char* stateUriSuffix = ":StateString";
// Beside it: which parameters the chunk holds newer values of than the host's ports (bit i for
// parameter i). A state without it is a chunk-only one, saved before the plug-in had control
// ports: its chunk holds every value.
inline constexpr const char* chunkHoldsUriSuffix = ":chunkHolds";
inline constexpr uint32_t allParameters = (1u << numParameterPorts) - 1u;
} // namespace tessaravine::lv2
