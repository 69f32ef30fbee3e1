#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <variant>

namespace tessaravine
{

// XML 1.0 as ADM documents are written, read from outside files into juce::XmlElement: elements,
// attributes, text, comments, processing instructions, CDATA and the predefined and numeric
// character references. A document type declaration (so any entity), a name given twice on one
// element, unmatched tags and nesting deeper than `deepestNesting` are refused, each with its
// line. juce::XmlDocument expands entities and recurses without bound, so outside XML is read
// here instead.
namespace StrictXml
{
inline constexpr int deepestNesting = 32;

struct Fault
{
    int line = 1;
    juce::String problem;

    juce::String describe() const { return "line " + juce::String (line) + ": " + problem; }
};

std::variant<std::unique_ptr<juce::XmlElement>, Fault> parse (const juce::String& text);
} // namespace StrictXml
} // namespace tessaravine
