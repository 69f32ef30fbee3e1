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

SlotFile::SlotFile (juce::File f, Layout l, juce::String k) : file (std::move (f)), layout (l), kind (std::move (k)) {}

bool SlotFile::read (juce::MemoryBlock& image)
{
    problem.clear();
    image.reset();
    const auto found = checkRegularFile (file);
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
        // Enough to tell a file that grew from a whole one; never the rest of a huge one.
        image.setSize (layout.fileSize() + 1, true);
        const auto read = in.read (image.getData(), static_cast<int> (image.getSize()));
        image.setSize (static_cast<size_t> (std::max (read, 0)));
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
