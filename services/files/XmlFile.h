#pragma once

// Our own small files in the user's folder (the preset library, the head-tracking settings, the
// shared scene): read only when whole and within limits, replaced only atomically.

#include <juce_core/juce_core.h>

namespace tessaravine
{

// The file's XML, or nullptr. A missing file leaves `problem` empty; any other failure says
// why: not a regular file, larger than `maximumBytes`, an unknown encoding, or (in the caller's
// words, "is not a well-formed preset file") not well-formed. XML in UTF-8, UTF-16, ISO-8859-1,
// Windows-1252 or US-ASCII is read.
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file, juce::int64 maximumBytes,
                                               const juce::String& notWellFormed, juce::String& problem);
// The same for a document of ours, whose root element is `root`: one with another root is not
// ours, and `problem` says so in the caller's words ("is not a Tessaravine preset file"), with the
// root it has.
std::unique_ptr<juce::XmlElement> readOurXmlFile (const juce::File& file, juce::int64 maximumBytes,
                                                  const juce::String& notWellFormed, const juce::Identifier& root,
                                                  const juce::String& notOurs, juce::String& problem);

// Writes the bytes through a temporary file in the folder of the file they replace (a symlink is
// followed, so the link stays a link), keeping the old file's permissions. A failed write (a full
// disk) leaves the old file whole, removes what it wrote and says why. Call it only while holding
// the file's lock (lockNameFor): it also removes temporary files that an interrupted write of ours
// left there.
juce::Result replaceFileAtomically (const juce::File& file, const void* data, size_t size);
// The same for an XML document, written as UTF-8.
juce::Result replaceXmlFile (const juce::File& file, const juce::XmlElement& xml);

// The name of the lock that every process takes around changing this file.
juce::String lockNameFor (const juce::File& file);

// That lock, held from `enter` until `exit` or the end of the object. Take it through this class,
// never through a juce::InterProcessLock of its name: on Linux, JUCE's lock reports itself held
// when it could not open its lock file (two processes making the folder at once, a folder in the
// lock file's place), and two writers would then replace the file together.
class FileLock
{
public:
    explicit FileLock (const juce::File& file);

    // Waits up to `waitMs`; false where the lock is not held.
    bool enter (int waitMs);
    void exit();

private:
    const juce::File lockFile;
    juce::InterProcessLock lock;
};
} // namespace tessaravine
