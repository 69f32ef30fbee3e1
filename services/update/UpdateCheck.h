#pragma once

// The pieces of the update notice that need no window: the maker's site address, the product
// feed's reading, version comparison, and the worker threads that fetch the feed.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <list>
#include <mutex>
#include <optional>

namespace tessaravine
{

namespace MakerSite
{
// The site built in (a CMake setting), unless TESSARAVINE_SITE names another usable one.
juce::String address();

// https://host[:port], or http:// for a loopback host; a host of letters, digits, dots and
// dashes (or [::1]); nothing a shell, a browser or a URL parser could read differently.
bool isUsableAddress (const juce::String& address);

juce::String feedAddress();
juce::String releaseNotesAddress();
} // namespace MakerSite

struct Version
{
    int major = 0, minor = 0, patch = 0;
};

Version parseVersion (const juce::String& text);
bool isNewer (const Version& candidate, const Version& current);

// The body as text, if it is valid UTF-8 (anything else is not a feed, and JUCE's decoding of
// broken UTF-8 reads past the end of its buffer).
std::optional<juce::String> feedText (const void* data, size_t size);

// The latest version the feed announces for this product: nullopt when the feed is unusable
// (the check ends silently), an empty text when it has no usable entry (the answer is "no").
std::optional<juce::String> latestVersionInFeed (const juce::String& feedText);

// JSON nesting deeper than this is not a product feed, and would only exhaust the parser's stack;
// neither is a number of more than 15 digits, which JUCE's reader would overflow.
bool isJsonNestingWithin (const juce::String& text, int maxDepth);

// Lets the module stop a download from another thread.
class DownloadCancellation
{
public:
    bool isCancelled() const;
    void cancel();

    // The stream being read, so cancel() can interrupt it; cleared before the stream goes away.
    bool attach (juce::WebInputStream& stream);
    void detach();

private:
    mutable std::mutex lock;
    juce::WebInputStream* stream = nullptr;
    bool cancelled = false;
};

// Downloads the body at address: nullopt on failure, on an HTTP status outside 200..299, past
// the largest feed a site serves (256 KB) or past the deadline.
std::optional<juce::String> downloadFeed (const juce::String& address, DownloadCancellation& cancellation,
                                          const std::function<bool()>& stillWanted);

// The update checks still running. When the last plug-in instance goes away, JUCE deletes this:
// it interrupts every download and waits for its thread, so no thread runs the module's code
// after it is unloaded.
class UpdateCheckWorkers : public juce::DeletedAtShutdown
{
public:
    ~UpdateCheckWorkers() override;

    // Runs work on a new thread; false if no thread could be started.
    bool start (std::function<void (DownloadCancellation&)> work);

    // Interrupts and waits for every running check.
    void stopAll();

    // True when no check is running any more.
    bool allFinished();

    JUCE_DECLARE_SINGLETON (UpdateCheckWorkers, false)

private:
    struct Worker
    {
        DownloadCancellation cancellation;
        std::thread thread;
        std::atomic<bool> finished { false };
    };

    void reapFinished();

    std::mutex lock;
    std::list<std::unique_ptr<Worker>> workers;
};
} // namespace tessaravine
