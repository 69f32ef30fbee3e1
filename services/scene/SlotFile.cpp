#include "SlotFile.h"

#include "services/files/RegularFileReader.h"
#include "services/files/XmlFile.h"

#include <algorithm>
#include <cstring>

namespace tessaravine
{

SlotFile::Contents SlotFile::classify (const Layout& layout, const void* bytes, size_t size) noexcept
{
    const auto compared = std::min (size, layout.headerSize);
    if (compared > 0 && std::memcmp (bytes, layout.header, compared) != 0)
        return Contents::notOurs;
    return size == layout.fileSize() ? Contents::whole : Contents::oursButBroken;
}

SlotFile::SlotFile (juce::File f, Layout l, juce::String k)
    : file (std::move (f)), layout (l), kind (std::move (k)), path (pathOf (file))
{
}

bool SlotFile::read (juce::MemoryBlock& image)
{
    problem.clear();
    const auto found = checkRegularFile (path);
    if (found != FileReadProblem::none && found != FileReadProblem::missing) // missing: made below
    {
        problem = file.getFullPathName() + " " + describeProblem (found, static_cast<juce::int64> (layout.fileSize()));
        return false;
    }
    if (found == FileReadProblem::none)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
        {
            problem = file.getFullPathName() + " cannot be read: " + in.getStatus().getErrorMessage();
            return false;
        }
        // The whole file and one byte more, to tell one that grew from a whole one; never the
        // rest of a huge one. A whole file leaves the image as large as the last.
        image.setSize (layout.fileSize(), false);
        const auto read = in.read (image.getData(), static_cast<int> (image.getSize()));
        char beyond = 0;
        const bool grew = read == static_cast<int> (layout.fileSize()) && in.read (&beyond, 1) == 1;
        image.setSize (static_cast<size_t> (std::max (read, 0)) + (grew ? 1 : 0));
        if (grew)
            static_cast<char*> (image.getData())[layout.fileSize()] = beyond;
    }
    else
    {
        image.setSize (0);
    }

    switch (classify (layout, image.getData(), image.getSize()))
    {
        case Contents::notOurs:
            problem = file.getFullPathName() + " is not " + kind + " (move it aside)";
            return false;
        case Contents::oursButBroken:
            image.setSize (layout.fileSize(), true);
            image.copyFrom (layout.header, 0, layout.headerSize);
            if (const auto written = replaceFileAtomically (file, image.getData(), image.getSize()); written.failed())
            {
                problem = file.getFullPathName() + " cannot be written: " + written.getErrorMessage();
                return false;
            }
            return true;
        case Contents::whole:
            return true;
    }
    return false;
}

bool SlotFile::looksAsLeft() const
{
    if (! trustedNote)
        return false;
    std::error_code error;
    const auto size = std::filesystem::file_size (path, error);
    if (error || size != leftSize)
        return false;
    const auto modified = std::filesystem::last_write_time (path, error);
    return ! error && modified == leftModified;
}

void SlotFile::noteAsLeft()
{
    // A file system keeps modification times in steps (a clock tick on Linux's and Windows'
    // own): a write in the same step as the last one would leave the time as it was. The note is
    // trusted only once the last write is further back than such a step; until then every turn
    // reads the file. On a file system with coarser steps (FAT's two seconds) a change may wait
    // for the next turn that renews the slots.
    constexpr auto longestTrustedStep = std::chrono::milliseconds (50);
    std::error_code error;
    leftSize = std::filesystem::file_size (path, error);
    if (! error)
        leftModified = std::filesystem::last_write_time (path, error);
    trustedNote = ! error && std::filesystem::file_time_type::clock::now() - leftModified > longestTrustedStep;
}

bool SlotFile::write (const std::vector<std::pair<int, const void*>>& slots)
{
    if (slots.empty())
        return true;

    juce::FileOutputStream out (file);
    if (! out.openedOk() || out.getPosition() != static_cast<juce::int64> (layout.fileSize()))
    {
        problem = file.getFullPathName() + " cannot be written: "
                  + (out.openedOk() ? juce::String ("it changed while it was written") : out.getStatus().getErrorMessage());
        return false;
    }
    for (const auto& [index, bytes] : slots)
    {
        out.setPosition (static_cast<juce::int64> (layout.offsetOf (index)));
        out.write (bytes, layout.slotSize);
    }
    out.flush();
    if (out.getStatus().failed())
    {
        problem = file.getFullPathName() + " cannot be written: " + out.getStatus().getErrorMessage();
        return false;
    }
    return true;
}
} // namespace tessaravine
