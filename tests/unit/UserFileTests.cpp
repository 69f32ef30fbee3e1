// The user's files, read and replaced as every kind of them is: only a regular file, whole and
// within its limit, is read; a replace is atomic, follows a link, and leaves nothing behind.
#include "services/files/RegularFileReader.h"
#include "services/files/XmlFile.h"
#include "support/HostileFiles.h"
#include "support/TemporaryHome.h"

using namespace tessaravine;
using namespace testing_support;

TEST (UserFiles, NothingHostileIsReadAsOursOrChangedByReading)
{
    for (const auto& hostile : hostileXmlFiles ("Ours"))
    {
        SCOPED_TRACE (hostile.what);
        TemporaryHome home;
        const auto file = home.path().getChildFile ("folder/Ours.xml");
        hostile.make (file);
        const auto before = readRegularFile (file, 1 << 20);

        // Read as no file of ours: not at all (saying why), or as another document, which each kind's
        // reader refuses by its root.
        juce::String problem;
        const auto xml = readXmlFile (file, 16 * 1024 * 1024, "is not well-formed", problem);
        EXPECT_TRUE (xml == nullptr ? problem.isNotEmpty() : ! xml->hasTagName ("Ours"));

        const auto after = readRegularFile (file, 1 << 20);
        EXPECT_EQ (after.problem, before.problem);
        EXPECT_TRUE (after.bytes.getSize() == before.bytes.getSize() && (before.bytes.isEmpty() || after.bytes == before.bytes));
    }

    // What is ours reads, in the encodings users' editors save in.
    TemporaryHome home;
    const auto file = home.path().getChildFile ("Ours.xml");
    writing ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Ours name=\"Caf\xe9\"/>") (file);
    juce::String problem;
    const auto xml = readXmlFile (file, 1024, "is not well-formed", problem);
    ASSERT_NE (xml, nullptr) << problem;
    EXPECT_TRUE (xml->hasTagName ("Ours"));
}

TEST (UserFiles, AReplaceIsWholeFollowsALinkAndLeavesNothingBehind)
{
    TemporaryHome home;
    const auto folder = home.path().getChildFile ("folder");
    const auto target = home.path().getChildFile ("elsewhere/Ours.xml");
    const auto link = folder.getChildFile ("Ours.xml");
    ASSERT_TRUE (folder.createDirectory() && target.getParentDirectory().createDirectory());
    ASSERT_TRUE (target.createSymbolicLink (link, true)); // dangling until the first write

    // A leftover of a write killed before its rename, as a crashed host leaves one.
    const auto leftover = target.getSiblingFile ("Ours_temp1a2b.xml");
    ASSERT_TRUE (leftover.replaceWithText ("half"));

    const std::string bytes = "<Ours/>";
    ASSERT_TRUE (replaceFileAtomically (link, bytes.data(), bytes.size()).wasOk());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString(), "<Ours/>");
    EXPECT_FALSE (leftover.exists());
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);

    // A folder where the file should be is named, and stays.
    const auto blocked = folder.getChildFile ("Blocked.xml");
    ASSERT_TRUE (blocked.createDirectory());
    const auto result = replaceFileAtomically (blocked, bytes.data(), bytes.size());
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("is a folder")) << result.getErrorMessage();
    EXPECT_TRUE (blocked.isDirectory());
}
