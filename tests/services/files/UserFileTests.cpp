// The user's files, read and replaced as every kind of them is: only a regular file, whole and
// within its limit, is read; a replace is atomic, follows a link, and leaves nothing behind.
#include "engine/TessaravineAudioProcessor.h"
#include "harness/TemporaryHome.h"
#include "services/files/RegularFileReader.h"
#include "services/files/RetriedWrite.h"
#include "services/files/XmlFile.h"
#include "services/headtracking/HeadTracker.h"
#include "services/presets/PresetLibrary.h"
#include "support/HostileFiles.h"
#include "support/MessagePump.h"

#include <thread>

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

namespace
{
// One kind of user file, as the service that owns it holds a change that cannot be written yet.
struct Kind
{
    const char* what;
    juce::String fileName;
    std::function<std::shared_ptr<void> (const juce::File&)> makeOwnerWithAChange;
    std::function<bool (const std::shared_ptr<void>&)> holdsTheChange;
    std::function<bool (const juce::File&)> hasTheChange;
};

std::vector<Kind> kinds()
{
    return {
        { "presets", "UserPresets.xml",
          [] (const juce::File& f) {
              auto library = std::make_shared<PresetLibrary> (f, [] (const juce::String&) {});
              library->refresh();
              TessaravineAudioProcessor values;
              library->save ("Kept", capturePresetState (values.parameters, {}));
              return std::shared_ptr<void> (library);
          },
          [] (const std::shared_ptr<void>& o) { return static_cast<PresetLibrary*> (o.get())->hasUnwrittenChanges(); },
          [] (const juce::File& f) { return findPresetIndex (readPresetFile (f).presets, "Kept", 0) >= 0; } },
        { "head-tracking settings", "HeadTracking.xml",
          [] (const juce::File& f) {
              auto tracker = std::make_shared<HeadTracker> (f);
              tracker->setSettings ({ false, 9005, false, true });
              return std::shared_ptr<void> (tracker);
          },
          [] (const std::shared_ptr<void>& o) { return static_cast<HeadTracker*> (o.get())->hasUnsavedSettings(); },
          [] (const juce::File& f) { return readHeadTrackingFile (f).settings.port == 9005; } },
    };
}

const juce::String unreadable ("<Neither enabled=\"1\"");
} // namespace

TEST (UserFiles, AHeldChangeIsRetriedWithNoWindowAndWrittenOnceTheFileIsMovedAside)
{
    for (const auto& kind : kinds())
    {
        SCOPED_TRACE (kind.what);
        TemporaryHome home;
        const auto file = home.path().getChildFile (kind.fileName);
        writing (unreadable) (file);
        const auto owner = kind.makeOwnerWithAChange (file);
        EXPECT_TRUE (kind.holdsTheChange (owner));

        // Tried again and again, never over the file it cannot read...
        testing_support::pumpMessages (3 * RetriedWrite::intervalMilliseconds);
        EXPECT_EQ (file.loadFileAsString(), unreadable);
        EXPECT_TRUE (kind.holdsTheChange (owner));

        // ... and written as soon as the user moves it aside.
        ASSERT_TRUE (file.moveFileTo (file.getSiblingFile ("moved-aside.xml")));
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return ! kind.holdsTheChange (owner); }, 4 * RetriedWrite::intervalMilliseconds));
        EXPECT_TRUE (kind.hasTheChange (file));
    }
}

// Hosts destroy instances on threads of their own: an owner that goes while its retry is due,
// on the retry thread or waiting on the message thread, takes no retry with it.
TEST (UserFiles, AnOwnerDestroyedOnAnotherThreadWhileARetryIsDue)
{
    juce::Random random (9);
    for (int round = 0; round < 8; ++round)
    {
        TemporaryHome home;
        std::vector<std::shared_ptr<void>> owners;
        for (const auto& kind : kinds())
        {
            const auto file = home.path().getChildFile (kind.fileName);
            writing (unreadable) (file);
            owners.push_back (kind.makeOwnerWithAChange (file));
        }
        const auto after = random.nextInt (2 * RetriedWrite::intervalMilliseconds);
        std::thread host ([&owners, after] {
            juce::Thread::sleep (after);
            owners.clear();
        });
        testing_support::pumpMessages (after + 50);
        host.join();
        testing_support::pumpMessages (RetriedWrite::intervalMilliseconds + 50); // what was handed over runs, finds nobody
        for (const auto& kind : kinds())
            EXPECT_EQ (home.path().getChildFile (kind.fileName).loadFileAsString(), unreadable);
    }
}
