#pragma once

// Reads a file that somebody else left at a path: a preset file, an automation file. Only a
// regular file is read (after following symlinks), and never more than a set number of bytes, so a
// FIFO, a device or a symlink to /dev/zero can neither hang the caller nor fill its memory.

#include <juce_core/juce_core.h>

#include <filesystem>

namespace tessaravine
{

// The file's path as the standard library takes it, in UTF-8 whatever the system's locale.
std::filesystem::path pathOf (const juce::File& file);

enum class FileReadProblem
{
    none,
    missing,
    notARegularFile, // a folder, FIFO, device or socket
    symlinkLoop,
    tooLarge,
    unreadable,
};

struct RegularFileContents
{
    juce::MemoryBlock bytes;
    FileReadProblem problem = FileReadProblem::none;
};

RegularFileContents readRegularFile (const juce::File& file, juce::int64 maximumBytes);

// What stands in the way of reading the path as a regular file (after following symlinks), before
// anything is opened: none, missing, notARegularFile or unreadable.
FileReadProblem checkRegularFile (const juce::File& file);
FileReadProblem checkRegularFile (const std::filesystem::path& path);

// Gives `replacement` the permissions of the regular file it is about to replace, so a replaced
// file keeps who may read and write it. Does nothing where there is no such file.
void keepPermissionsOf (const juce::File& replaced, const juce::File& replacement);

// "does not exist", "is not a regular file", ... for messages that name the file first.
juce::String describeProblem (FileReadProblem problem, juce::int64 maximumBytes);
} // namespace tessaravine
