#pragma once

#include <cstddef>

namespace tessaravine
{

// Text from outside (host chunks, preset files, the product feed) is screened before JUCE parses
// it: JUCE's UTF-8 decoding trusts lead bytes and reads past the end of a truncated sequence, its
// XML parser recurses once per nesting level, and it expands entities from an inline document
// type without bound.
namespace TextSafety
{
inline constexpr int maximumXmlDepth = 64;

// Strict UTF-8: no truncated, overlong or surrogate sequences, nothing above U+10FFFF.
bool isValidUtf8 (const char* text, std::size_t length) noexcept;

// Valid UTF-8, no document type declaration, and no nesting deeper than any file of ours has.
bool isSafeXml (const char* text, std::size_t length, int maxDepth = maximumXmlDepth) noexcept;
} // namespace TextSafety
} // namespace tessaravine
