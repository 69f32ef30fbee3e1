#include "XmlFile.h"

#include "RegularFileReader.h"
#include "engine/TextSafety.h"
#include "XmlEncoding.h"

#include <filesystem>

namespace tessaravine
{

namespace
{
juce::File fileAt (const std::filesystem::path& path)
{
    return juce::File (juce::String::fromUTF8 (path.u8string().c_str()));
}

// Where a write really goes: a symlink is followed to its target (which may not exist yet), so
// the link itself stays as the user made it.
juce::File writeTargetOf (const juce::File& file)
{
    auto path = pathOf (file);
    for (int hops = 0; hops < 40; ++hops)
    {
        std::error_code error;
        if (! std::filesystem::is_symlink (std::filesystem::symlink_status (path, error)))
            return fileAt (path);
        const auto target = std::filesystem::read_symlink (path, error);
        if (error)
            break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return file;
}

// JUCE's temporary files beside a target are NAME_temp<hex>.EXT.
bool isOurTemporaryFile (const juce::File& candidate, const juce::File& target)
{
    const auto prefix = target.getFileNameWithoutExtension() + "_temp";
    const auto name = candidate.getFileName();
    if (! name.startsWith (prefix) || ! name.endsWith (target.getFileExtension()))
        return false;
    const auto middle = name.substring (prefix.length(), name.length() - target.getFileExtension().length());
    return middle.isNotEmpty() && middle.containsOnly ("0123456789abcdef");
}

// A write killed between creating its temporary file and renaming it leaves the file behind. Under
// the library's lock no other write of ours is under way, so any such file is a leftover.
void removeLeftoverTemporaryFiles (const juce::File& target)
{
    for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false,
                                                            target.getFileNameWithoutExtension() + "_temp*",
                                                            juce::File::findFiles))
        if (isOurTemporaryFile (entry.getFile(), target))
            entry.getFile().deleteFile();
}

juce::String describeStreamFailure (const juce::Result& result)
{
    return result.getErrorMessage().isNotEmpty() ? result.getErrorMessage() : juce::String ("the write failed");
}
} // namespace

std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file, juce::int64 maximumBytes,
                                               const juce::String& notWellFormed, juce::String& problem)
{
    const auto read = readRegularFile (file, maximumBytes);
    if (read.problem != FileReadProblem::none)
    {
        if (read.problem != FileReadProblem::missing)
            problem = describeProblem (read.problem, maximumBytes);
        return nullptr;
    }

    const auto text = xmlAsUtf8 (read.bytes);
    if (text.problem.isNotEmpty())
    {
        problem = text.problem;
        return nullptr;
    }

    // JUCE's parser takes a document cut off inside its root's start tag as a whole element.
    const auto document = juce::String::fromUTF8 (text.text.data(), static_cast<int> (text.text.size()));
    const bool whole = document.trimEnd().endsWithChar ('>');
    auto xml = whole && TextSafety::isSafeXml (text.text.data(), text.text.size()) ? juce::parseXML (document) : nullptr;
    if (xml == nullptr)
        problem = notWellFormed;
    return xml;
}

std::unique_ptr<juce::XmlElement> readOurXmlFile (const juce::File& file, juce::int64 maximumBytes,
                                                  const juce::String& notWellFormed, const juce::Identifier& root,
                                                  const juce::String& notOurs, juce::String& problem)
{
    auto xml = readXmlFile (file, maximumBytes, notWellFormed, problem);
    if (xml != nullptr && ! xml->hasTagName (root.toString()))
    {
        problem = notOurs + " (its root element is <" + xml->getTagName() + ">)";
        return nullptr;
    }
    return xml;
}

juce::Result replaceFileAtomically (const juce::File& file, const void* data, size_t size)
{
    const auto target = writeTargetOf (file);
    const auto folder = target.getParentDirectory();
    if (const auto made = folder.createDirectory(); made.failed())
        return juce::Result::fail ("cannot create the folder " + folder.getFullPathName() + ": " + made.getErrorMessage());
    if (target.isDirectory())
        return juce::Result::fail (target.getFullPathName() + " is a folder");
    removeLeftoverTemporaryFiles (target);

    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return juce::Result::fail ("cannot write in " + folder.getFullPathName() + ": " + describeStreamFailure (out.getStatus()));
        out.write (data, size);
        out.flush();
        if (out.getStatus().failed())
            return juce::Result::fail (describeStreamFailure (out.getStatus()));
    }

    keepPermissionsOf (target, temporary.getFile());
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + target.getFullPathName());
    return juce::Result::ok();
}

juce::Result replaceXmlFile (const juce::File& file, const juce::XmlElement& xml)
{
    juce::MemoryOutputStream text;
    xml.writeTo (text, juce::XmlElement::TextFormat());
    return replaceFileAtomically (file, text.getData(), text.getDataSize());
}

juce::String lockNameFor (const juce::File& file)
{
    // A lock file beside the file. (JUCE takes an absolute name as the lock file's path on
    // Linux; on Windows the name is that of a system-wide mutex.)
    return file.getFullPathName() + ".lock";
}

FileLock::FileLock (const juce::File& file) : lockFile (lockNameFor (file)), lock (lockNameFor (file)) {}

bool FileLock::enter (int waitMs)
{
   #if ! JUCE_WINDOWS
    // The lock file is there, and a file we may open, before JUCE opens it. Making its folder
    // fails for the one of two processes that loses the race to make it: that one tries again.
    for (int attempt = 0; attempt < 2 && ! lockFile.existsAsFile(); ++attempt)
        lockFile.create();
    if (! lockFile.existsAsFile() || ! lockFile.hasWriteAccess())
        return false;
   #endif
    return lock.enter (waitMs);
}

void FileLock::exit()
{
    lock.exit();
}
} // namespace tessaravine
