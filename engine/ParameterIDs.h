#pragma once

// Host parameter numbers, saved projects and preset files all depend on these strings:
// never rename one.

namespace tessaravine
{
namespace ParameterIDs
{
inline constexpr const char* sourceX = "sourceX";
inline constexpr const char* sourceY = "sourceY";
inline constexpr const char* sourceDirection = "sourceDirection";
inline constexpr const char* listenerDirection = "listenerDirection";
inline constexpr const char* blur = "blur";
inline constexpr const char* output = "output";
inline constexpr const char* mix = "mix";
inline constexpr const char* bypass = "bypass";
} // namespace ParameterIDs
} // namespace tessaravine
