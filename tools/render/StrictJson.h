#pragma once

#include <juce_core/juce_core.h>

#include <variant>

namespace tessaravine
{

// JSON as RFC 8259 writes it, read from outside files: numbers are doubles (finite, as the text
// says them), a name given twice in one object, text after the value, raw control characters in
// strings and nesting deeper than `deepestNesting` are refused. juce::JSON accepts all of those
// (and overflows on long integers), so files a user hands over are read here instead.
namespace StrictJson
{
inline constexpr int deepestNesting = 32;

struct Fault
{
    int line = 1, column = 1;
    juce::String problem;

    juce::String describe() const { return "line " + juce::String (line) + " column " + juce::String (column) + ": " + problem; }
};

std::variant<juce::var, Fault> parse (const juce::String& text);
} // namespace StrictJson
} // namespace tessaravine
