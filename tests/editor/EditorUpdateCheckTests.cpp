// The window's update notice against a real HTTP server on the loopback address, and the
// release-notes link.
#include "Identity.h"
#include "editor/TessaravineAudioProcessorEditor.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessagePump.h"
#include "support/SiteFixtures.h"
#include "support/WindowFixtures.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tessaravine;

using namespace testing_support;

namespace
{
// Opens a window against the server, waits for its check to end, and returns whether the dot shows.
bool dotAfterCheck (const juce::String& siteAddress)
{
    // The override has to be in place before the plug-in and window are made, since the window
    // starts its check against that address. Locals go in reverse order, so the editor is
    // destroyed before its processor and the override last.
    SiteOverride site (siteAddress);
    const std::unique_ptr<TessaravineAudioProcessor> plugin = makePluginWithWindows();
    TessaravineAudioProcessor& processor = *plugin;
    std::unique_ptr<TessaravineAudioProcessorEditor> editor (
        dynamic_cast<TessaravineAudioProcessorEditor*> (processor.createEditor()));
    // The editor's flag is only worth reading once the workers are done. The extra 30 ms of
    // messages afterwards let a result handed to the message thread arrive before the dot is read.
    EXPECT_TRUE (pumpUntil ([] { return UpdateCheckWorkers::getInstance()->allFinished(); }, 20000));
    pumpMessages (30);
    return editor->isUpdateAvailable();
}

bool dotForAnswer (const HttpAnswer& answer)
{
    // The handler holds its own copy of the answer. The server is a local here, so it stays up
    // until dotAfterCheck has returned.
    LoopbackHttpServer server ([answer] (const juce::String&) { return answer; });
    return dotAfterCheck (server.address());
}
} // namespace

TEST (UpdateCheck, TheDotFollowsTheFeed)
{
    struct Case
    {
        const char* what;
        HttpAnswer answer;
        bool dot;
    };
    // Puts v into the feed as a JSON string; the one case that needs a bare number writes its
    // entry out by hand.
    const auto version = [] (const juce::String& v) {
        return HttpAnswer::ok (feedWith ("\"tessaravine\": {\"latest_version\": \"" + v + "\"}"));
    };
    const Case cases[] = {
        { "1.0.1", version ("1.0.1"), true },
        { "1.1", version ("1.1"), true },
        { "2", version ("2"), true },
        { "v1.1", version ("v1.1"), true },
        { "1.0.0", version ("1.0.0"), false },
        { "1.0", version ("1.0"), false },
        { "1.0.0-rc1", version ("1.0.0-rc1"), false },
        { "0.9.9", version ("0.9.9"), false },
        { "1.0.0.1", version ("1.0.0.1"), true },
        { "a JSON number", HttpAnswer::ok (feedWith ("\"tessaravine\": {\"latest_version\": 1.1}")), true },
        { "found by name", HttpAnswer::ok (feedWith ("\"tv\": {\"name\": \"tessaraVINE\", \"latest_version\": \"1.4\"}")), true },
        { "entry without a version", HttpAnswer::ok (feedWith ("\"tessaravine\": {}")), false },
        { "HTTP 404", HttpAnswer::withStatus (404, "Not Found", feedWith ("\"tessaravine\": {\"latest_version\": \"2\"}")), false },
        { "not JSON", HttpAnswer::ok ("<html>maintenance</html>", "text/html"), false },
        { "no status line", HttpAnswer::raw (feedWith ("\"tessaravine\": {\"latest_version\": \"2\"}")), false },
        { "closes at once", HttpAnswer::raw (""), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (dotForAnswer (c.answer), c.dot) << c.what;

    // Nothing listens on this port.
    juce::StreamingSocket probe;
    // Port 0 lets the system pick a free port. The number is read while the socket is still bound,
    // and closing it then leaves an address that refuses connections.
    probe.createListener (0, "127.0.0.1");
    const auto closedPort = probe.getBoundPort();
    probe.close();
    EXPECT_FALSE (dotAfterCheck ("http://127.0.0.1:" + juce::String (closedPort)));
}

TEST (UpdateCheck, AUserWhoSwitchedItOffIsNeverAskedAbout)
{
    // The switch beside the head tracker's settings: off, a window opens without a request, and
    // the choice is in the user's settings file, not in the project.
    std::atomic<int> requests { 0 };
    // The handler counts through a reference, so the counter is declared before the server and
    // outlives it. Version 9 would show the dot, so a request made against the user's choice would
    // be seen twice: in the count and in the window.
    LoopbackHttpServer server ([&] (const juce::String&) {
        ++requests;
        return HttpAnswer::ok (feedWith ("\"tessaravine\": {\"latest_version\": \"9\"}"));
    });
    SiteOverride site (server.address());
    const auto plugin = makePluginWithWindows (true);
    auto* tracker = servicesOf (*plugin).getHeadTracker();
    ASSERT_NE (tracker, nullptr);
    const auto before = tracker->getSettings();
    EXPECT_TRUE (before.checkForUpdates);
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditor());
        auto* panel = dynamic_cast<TessaravineAudioProcessorEditor&> (*window).getHeadTrackingPanel();
        ASSERT_NE (panel, nullptr);
        // triggerClick only posts the click, so messages must be pumped before the setting
        // changes.
        panel->updateButton.triggerClick();
        pumpMessages (50);
        // This first window opened with the check still on and may have asked the server. Its
        // workers must end before the count is set back to 0, or a late request would be blamed on
        // the second window.
        EXPECT_TRUE (pumpUntil ([] { return UpdateCheckWorkers::getInstance()->allFinished(); }, 20000));
    }
    EXPECT_FALSE (tracker->getSettings().checkForUpdates);
    requests = 0;
    {
        std::unique_ptr<TessaravineAudioProcessorEditor> window (dynamic_cast<TessaravineAudioProcessorEditor*> (plugin->createEditor()));
        // With no check started, allFinished would be true at once, so the window first gets 300
        // ms in which a wrong request could begin.
        pumpMessages (300);
        EXPECT_TRUE (pumpUntil ([] { return UpdateCheckWorkers::getInstance()->allFinished(); }, 20000));
        EXPECT_FALSE (window->isUpdateAvailable());
    }
    EXPECT_EQ (requests.load(), 0);
    // Settings reach the file some time after they change; reading it earlier could find the old
    // value.
    EXPECT_TRUE (pumpUntil ([&] { return ! tracker->hasUnsavedSettings(); }, 5000));
    EXPECT_TRUE (getHeadTrackingFile().loadFileAsString().contains ("checkForUpdates=\"0\""));
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    EXPECT_FALSE (state.toString().contains ("checkForUpdates"));

    // On again: the next window asks.
    auto on = tracker->getSettings();
    on.checkForUpdates = true;
    tracker->setSettings (on);
    // This opens a window of a second plug-in. The count was still 0 at the check above, so any
    // request counted now comes from after the switch went back on.
    EXPECT_TRUE (dotAfterCheck (server.address()));
    EXPECT_GT (requests.load(), 0);
    tracker->setSettings (before);
}

TEST (UpdateCheck, RedirectsAreFollowedThreeTimesAtMost)
{
    LoopbackHttpServer server ([] (const juce::String& path) {
        const int hop = path.fromLastOccurrenceOf ("/hop", false, false).getIntValue();
        if (path == "/products.json" || path.startsWith ("/hop"))
        {
            // The chain is /products.json, /hop1, /hop2, /hop3, and the last one answers with the
            // feed: three redirects, the most that may be followed.
            const auto target = path == "/products.json" ? juce::String ("/hop1") : "/hop" + juce::String (hop + 1);
            if (path.startsWith ("/hop") && hop >= 3)
                return HttpAnswer::ok (feedWith ("\"tessaravine\": {\"latest_version\": \"2\"}"));
            return HttpAnswer::raw ("HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        return HttpAnswer::withStatus (404, "Not Found", "");
    });
    EXPECT_TRUE (dotAfterCheck (server.address())) << server.requestedPaths().joinIntoString (" ");

    LoopbackHttpServer endless ([] (const juce::String&) {
        return HttpAnswer::raw ("HTTP/1.1 302 Found\r\nLocation: /products.json\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    EXPECT_FALSE (dotAfterCheck (endless.address()));
    // One first request and three redirects make four.
    EXPECT_LE (endless.requestedPaths().size(), 4);
}

TEST (UpdateCheck, HostileServersEndTheCheckQuietly)
{
    const auto newer = feedWith ("\"tessaravine\": {\"latest_version\": \"2\"}");

    // A body far larger than any feed, announcing a newer version up front.
    auto huge = HttpAnswer::raw ("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + newer + juce::String::repeatedString (" ", 4096));
    huge.repeatBody = 200;
    EXPECT_FALSE (dotForAnswer (huge));

    // Nesting that would exhaust the parser's stack.
    EXPECT_FALSE (dotForAnswer (HttpAnswer::ok ("{\"products\": " + juce::String::repeatedString ("[", 200000))));

    // A body that trickles in for longer than the check may live.
    auto slow = HttpAnswer::raw ("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + newer + juce::String::repeatedString (" ", 3000));
    // At 200 bytes a second the 3000 spaces alone take 15 s, and the feed in front of them has
    // long arrived by then.
    slow.trickleBytesPerSecond = 200;
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (dotForAnswer (slow));
    // Unsigned subtraction gives the right span even if the millisecond counter wraps in between.
    // The span also covers starting the server and opening and closing the window.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 16000u);
}

TEST (UpdateCheck, AWindowClosedBeforeTheAnswerIsLeftAlone)
{
    auto late = HttpAnswer::ok (feedWith ("\"tessaravine\": {\"latest_version\": \"2\"}"));
    // The window below lives for little more than 20 ms of messages, so it is gone well before an
    // answer held back for 800 ms.
    late.delayMs = 800;
    LoopbackHttpServer server ([late] (const juce::String&) { return late; });
    SiteOverride site (server.address());

    {
        const std::unique_ptr<TessaravineAudioProcessor> plugin = makePluginWithWindows();
        TessaravineAudioProcessor& processor = *plugin;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        pumpMessages (20);
    } // closed while the server still waits

    EXPECT_TRUE (pumpUntil ([] { return UpdateCheckWorkers::getInstance()->allFinished(); }, 5000));
    // Anything the finished worker posted for the closed window is delivered here, where touching
    // the dead editor would show.
    pumpMessages (100);
    // The exact list shows that the request did go out before the window closed, and that it was
    // made once.
    EXPECT_EQ (server.requestedPaths(), juce::StringArray ({ "/products.json" }));
}

TEST (ReleaseNotesLink, OpensTheSupportPageFromAroundTheTitle)
{
    // A recording stand-in for the desktop's browser launcher.
    juce::TemporaryFile binFolder;
    // TemporaryFile only picks an unused name; the directory exists once createDirectory has run.
    const auto bin = binFolder.getFile();
    bin.createDirectory();
    const auto record = bin.getChildFile ("opened.txt");
    const auto fake = bin.getChildFile ("xdg-open");
    // Each launch appends its first argument as one line, so the lines count the launches. The
    // "\n" line ending is needed because JUCE's default of "\r\n" would spoil the script's first
    // line.
    fake.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.getFullPathName() + "'\n", false, false, "\n");
    fake.setExecutePermission (true);
    const juce::String oldPath = std::getenv ("PATH");
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    SiteOverride site ("http://127.0.0.1:8123");
    const std::unique_ptr<TessaravineAudioProcessor> plugin = makePluginWithWindows();
    TessaravineAudioProcessor& processor = *plugin;
    std::unique_ptr<TessaravineAudioProcessorEditor> editor (
        dynamic_cast<TessaravineAudioProcessorEditor*> (processor.createEditor()));
    const auto title = editor->getTitleLabel().getBounds(); // 14, 14, 252, 25
    // With the title at 14, 14, 252, 25 this is 10, 12, 260, 29: x from 10 to 269 and y from 12 to
    // 40.
    EXPECT_EQ (editor->releaseNotesBounds(), title.expanded (4, 2));

    struct Case
    {
        const char* what;
        juce::Point<int> at;
        bool opens;
    };
    // The rows sit on both sides of the edge: x 10 opens and 9 does not, y 12 opens and 11 does
    // not. getRight is one past the last pixel, so 266 + 3 = 269 is the last x inside.
    const Case cases[] = {
        { "on the title", title.getCentre(), true },
        { "4 px left", { title.getX() - 4, title.getCentreY() }, true },
        { "4 px right", { title.getRight() + 3, title.getCentreY() }, true },
        { "2 px above", { title.getCentreX(), title.getY() - 2 }, true },
        { "5 px left", { title.getX() - 5, title.getCentreY() }, false },
        { "3 px above", { title.getCentreX(), title.getY() - 3 }, false },
    };

    // A running total, since the record file is kept from case to case.
    int expectedLines = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto now = juce::Time::getCurrentTime();
        const auto p = c.at.toFloat();
        // The handler is called directly with the same point for press and release, one click and
        // no drag, as a plain click would arrive.
        editor->mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                           0.0f, editor.get(), editor.get(), now, p, now, 1, false));
        if (c.opens)
            ++expectedLines;

        juce::StringArray lines;
        pumpUntil ([&] {
            // readLines adds to the array, so without clearing, each try would count the earlier
            // lines again.
            lines.clear();
            record.readLines (lines);
            lines.removeEmptyStrings();
            return lines.size() >= expectedLines;
        }, 3000);
        // When nothing should open, the wait above is met at once by the old lines, so this pause
        // is what gives a wrong launch time to be recorded.
        pumpMessages (c.opens ? 0 : 300); // a wrong launch would show up by now
        lines.clear();
        record.readLines (lines);
        lines.removeEmptyStrings();
        // Equality also catches a click that launches twice, and stopping here keeps the index
        // below in range.
        ASSERT_EQ (lines.size(), expectedLines);
        if (c.opens)
            EXPECT_EQ (lines[expectedLines - 1], "http://127.0.0.1:8123/support/Tessaravine/#release-notes");
    }

    setenv ("PATH", oldPath.toRawUTF8(), 1);
}
