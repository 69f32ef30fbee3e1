#pragma once

#include <cstddef>

// JUCE's XML parser recurses once per nesting level and expands entities from an inline
// document type without bound, so text from outside (host chunks, preset files) is screened
// before it is parsed: a document type declaration, or nesting deeper than any file of ours
// could have, makes the text unusable.
namespace XmlSafety
{
inline constexpr int maximumNestingDepth = 64;

bool isSafeToParse (const char* text, std::size_t length, int maxDepth = maximumNestingDepth) noexcept;
} // namespace XmlSafety
