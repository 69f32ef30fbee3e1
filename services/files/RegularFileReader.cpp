/*
 * Reads files in two stages: the path's status is checked first, then a bounded number of bytes is
 * copied into memory. Failures come back as a FileReadProblem rather than an exception, and
 * describeProblem turns that into words for a message. The same status lookup lets a replacement
 * file take over the permissions of the old one.
 */
#include "RegularFileReader.h"

#include <filesystem>

namespace tessaravine
{

std::filesystem::path pathOf (const juce::File& file)
{
    return std::filesystem::u8path (file.getFullPathName().toStdString());
}

FileReadProblem checkRegularFile (const juce::File& file)
{
    return checkRegularFile (pathOf (file));
}

FileReadProblem checkRegularFile (const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::status (path, error);
    // Tested before the error code, which may also be set for a missing file; the other way round,
    // a missing file could be reported as unreadable.
    if (status.type() == std::filesystem::file_type::not_found)
        return FileReadProblem::missing;
    if (error == std::errc::too_many_symbolic_link_levels)
        return FileReadProblem::symlinkLoop;
    if (error)
        return FileReadProblem::unreadable;
    if (status.type() != std::filesystem::file_type::regular)
        return FileReadProblem::notARegularFile;
    return FileReadProblem::none;
}

void keepPermissionsOf (const juce::File& replaced, const juce::File& replacement)
{
    // Failures are swallowed: the replacement then keeps the permissions it was created with, and
    // the caller is not told.
    std::error_code error;
    const auto old = std::filesystem::status (pathOf (replaced), error);
    if (! error && old.type() == std::filesystem::file_type::regular)
        std::filesystem::permissions (pathOf (replacement), old.permissions(), std::filesystem::perm_options::replace, error);
}

RegularFileContents readRegularFile (const juce::File& file, juce::int64 maximumBytes)
{
    RegularFileContents result;
    // Checked before opening, because opening a FIFO can block until something writes to it.
    result.problem = checkRegularFile (file);
    if (result.problem != FileReadProblem::none)
        return result;

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        result.problem = FileReadProblem::unreadable;
        return result;
    }

    // The size can change under us: read one byte past the limit rather than trust it.
    juce::int64 copied = 0;
    {
        // The inner scope matters: the stream keeps spare capacity in the block and trims it to
        // the written size when destroyed.
        juce::MemoryOutputStream bytes (result.bytes, false);
        copied = bytes.writeFromInputStream (stream, maximumBytes + 1);
    }
    // With a limit of 65536, a file of exactly that size passes, while a longer one yields 65537
    // bytes and is refused, its partial contents discarded.
    if (copied > maximumBytes)
    {
        result.bytes.reset();
        result.problem = FileReadProblem::tooLarge;
    }
    return result;
}

juce::String describeProblem (FileReadProblem problem, juce::int64 maximumBytes)
{
    switch (problem)
    {
        case FileReadProblem::none:
            return {};
        case FileReadProblem::missing:
            return "does not exist";
        case FileReadProblem::notARegularFile:
            return "is not a regular file (a folder, pipe or device)";
        case FileReadProblem::symlinkLoop:
            return "is a symbolic link that leads back to itself";
        case FileReadProblem::tooLarge:
            return "is larger than " + juce::File::descriptionOfSizeInBytes (maximumBytes);
        case FileReadProblem::unreadable:
            return "cannot be read";
    }
    return {};
}
} // namespace tessaravine
