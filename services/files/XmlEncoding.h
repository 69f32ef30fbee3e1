#pragma once

// XML files from outside name their own encoding. JUCE's parser reads UTF-8 only, so a file in
// another encoding is turned into UTF-8 first, with its declaration saying so.

#include <juce_core/juce_core.h>

#include <string>

namespace tessaravine
{

struct XmlAsUtf8
{
    std::string text;     // UTF-8 (not yet checked for validity), when `problem` is empty
    juce::String problem; // "is in the KOI8-R encoding, which ..." for messages that name the file first
};

// Takes a byte-order mark (UTF-8, UTF-16) or the declaration's encoding: UTF-8, UTF-16,
// ISO-8859-1 (Latin-1), Windows-1252 or US-ASCII.
XmlAsUtf8 xmlAsUtf8 (const juce::MemoryBlock& bytes);
} // namespace tessaravine
