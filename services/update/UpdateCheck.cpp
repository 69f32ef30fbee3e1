/*
 * Fetches a JSON feed from the maker's site and works out which version of the product it gives as
 * the latest. MakerSite supplies the addresses, downloadFeed() brings the text within limits of
 * time and size, latestVersionInFeed() takes the version string out of it, and parseVersion() and
 * isNewer() serve to compare it with another. An empty optional along this path means no usable
 * answer. UpdateCheckWorkers runs work on threads of its own and hands each a
 * DownloadCancellation, through which stopAll() can break off a transfer from another thread.
 */
#include "UpdateCheck.h"

#include "Identity.h"
#include "engine/TextSafety.h"

#include <climits>

namespace tessaravine
{

#ifndef TESSARAVINE_MAKER_SITE
 #define TESSARAVINE_MAKER_SITE identity::homepage
#endif

namespace
{
constexpr int connectionTimeoutMs = 2500;
constexpr int maxRedirects = 3;
constexpr size_t maxFeedBytes = 256 * 1024;
constexpr juce::uint32 downloadDeadlineMs = 10000;
constexpr int maxJsonDepth = 32;

// A JSON object; JUCE's var also calls arrays objects.
bool isJsonObject (const juce::var& v)
{
    return v.isObject() && ! v.isArray();
}

bool isLoopbackHost (const juce::String& host)
{
    return host == "localhost" || host == "[::1]" || host.startsWith ("127.");
}
} // namespace

//==================================================================================================
namespace MakerSite
{
// Plain http is accepted only for a host that isLoopbackHost() takes: localhost with port 8080
// passes over http, an ordinary host name needs https. A trailing slash fails, as neither host nor
// port may hold one, so the paths appended to a chosen address join it with a single slash.
bool isUsableAddress (const juce::String& address)
{
    juce::String rest;
    bool secure = false;
    if (address.startsWith ("https://"))
    {
        rest = address.substring (8);
        secure = true;
    }
    else if (address.startsWith ("http://"))
    {
        rest = address.substring (7);
    }
    else
    {
        return false;
    }

    // Host and optional port only: no path, query, credentials, quotes or anything else.
    auto host = rest;
    if (rest.startsWith ("[::1]"))
    {
        host = "[::1]";
        rest = rest.substring (5);
    }
    else
    {
        host = rest.upToFirstOccurrenceOf (":", false, false);
        rest = rest.substring (host.length());
        constexpr auto hostCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";
        if (host.isEmpty() || host.length() > 253 || ! host.containsOnly (hostCharacters)
            || host.startsWithChar ('-') || host.startsWithChar ('.'))
            return false;
    }

    if (rest.isNotEmpty())
    {
        // The length is tested before the value, so getIntValue() sees at most five digits and
        // cannot overflow; 99999 then fails the range.
        const auto port = rest.substring (1);
        if (! rest.startsWithChar (':') || port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789")
            || port.getIntValue() < 1 || port.getIntValue() > 65535)
            return false;
    }

    return secure || isLoopbackHost (host);
}

juce::String address()
{
    // An override that does not pass the check is ignored without notice and the built-in site is
    // used.
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("TESSARAVINE_SITE", {});
    if (chosen.isNotEmpty() && isUsableAddress (chosen))
        return chosen;
    return TESSARAVINE_MAKER_SITE;
}

juce::String feedAddress()
{
    return address() + "/products.json";
}

juce::String releaseNotesAddress()
{
    return address() + "/support/Tessaravine/#release-notes";
}
} // namespace MakerSite

//==================================================================================================
Version parseVersion (const juce::String& text)
{
    // Digits only, saturated at the largest int: a silly feed cannot overflow the comparison.
    const auto component = [] (const juce::String& part) {
        const auto digits = part.retainCharacters ("0123456789");
        long long value = 0;
        for (auto c : digits)
        {
            value = value * 10 + (c - '0');
            // Tested after each digit, so `value` never exceeds INT_MAX before the next
            // multiplication by ten: 99999999999 stops at its tenth digit.
            if (value > INT_MAX)
                return INT_MAX;
        }
        return static_cast<int> (value);
    };

    Version v;
    int* parts[] = { &v.major, &v.minor, &v.patch };
    // A suffix after a hyphen is left out: 1.4.2-beta reads as 1.4.2, and the two compare as
    // equal. With 2.5 the loop ends after two parts and the patch keeps its default.
    auto remaining = text.upToFirstOccurrenceOf ("-", false, false);

    for (int i = 0; i < 3; ++i)
    {
        const auto part = i < 2 ? remaining.upToFirstOccurrenceOf (".", false, false) : remaining;
        *parts[i] = component (part);
        remaining = remaining.contains (".") ? remaining.fromFirstOccurrenceOf (".", false, false) : juce::String();
        if (remaining.isEmpty())
            break;
    }
    return v;
}

bool isNewer (const Version& candidate, const Version& current)
{
    if (candidate.major != current.major)
        return candidate.major > current.major;
    if (candidate.minor != current.minor)
        return candidate.minor > current.minor;
    return candidate.patch > current.patch;
}

// Scans the text before JUCE's recursive parser sees it, so that deep nesting cannot use up the
// stack: "[[1]]" reaches depth 2 and fails a limit of 1. Brackets are counted without matching
// their kinds and a surplus closing one is ignored, because validity is left to the parser.
bool isJsonNestingWithin (const juce::String& text, int maxDepth)
{
    int depth = 0, digitRun = 0;
    bool inString = false, escaped = false;
    for (auto c : text)
    {
        // JUCE's JSON reader overflows a 64-bit integer on long digit runs; no feed needs them.
        digitRun = (! inString && c >= '0' && c <= '9') ? digitRun + 1 : 0;
        if (digitRun > 15)
            return false;

        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

std::optional<juce::String> feedText (const void* data, size_t size)
{
    if (size > maxFeedBytes || ! TextSafety::isValidUtf8 (static_cast<const char*> (data), size))
        return std::nullopt;
    return juce::String::fromUTF8 (static_cast<const char*> (data), static_cast<int> (size));
}

// nullopt means the text is not a feed of the expected form; an empty string means it is one but
// gives no version for this product.
std::optional<juce::String> latestVersionInFeed (const juce::String& text)
{
    if (! isJsonNestingWithin (text, maxJsonDepth))
        return std::nullopt;

    const auto root = juce::JSON::parse (text);
    if (! isJsonObject (root))
        return std::nullopt;

    const auto products = root.getProperty ("products", {});
    if (! isJsonObject (products))
        return std::nullopt;

    juce::String latest;
    const auto own = products.getProperty ("tessaravine", {});
    if (isJsonObject (own))
        latest = own.getProperty ("latest_version", {}).toString();

    // The entry under the fixed key comes first; failing that, the first entry with the product's
    // name decides, even if it gives no version.
    if (latest.isEmpty())
        if (auto* entries = products.getDynamicObject())
            for (const auto& entry : entries->getProperties())
                if (isJsonObject (entry.value)
                    && entry.value.getProperty ("name", {}).toString().equalsIgnoreCase (identity::productName))
                {
                    latest = entry.value.getProperty ("latest_version", {}).toString();
                    break;
                }

    return latest;
}

//==================================================================================================
bool DownloadCancellation::isCancelled() const
{
    std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

// The flag stays set, so a download that attaches after this is refused. The stream is cancelled
// under the lock, which detach() also needs, so it cannot be destroyed while this call uses it.
void DownloadCancellation::cancel()
{
    std::lock_guard<std::mutex> guard (lock);
    cancelled = true;
    if (stream != nullptr)
        stream->cancel();
}

bool DownloadCancellation::attach (juce::WebInputStream& s)
{
    std::lock_guard<std::mutex> guard (lock);
    if (cancelled)
        return false;
    stream = &s;
    return true;
}

void DownloadCancellation::detach()
{
    std::lock_guard<std::mutex> guard (lock);
    stream = nullptr;
}

std::optional<juce::String> downloadFeed (const juce::String& address, DownloadCancellation& cancellation,
                                          const std::function<bool()>& stillWanted)
{
    // Taken before connecting, so the ten seconds include that time. The unsigned subtraction
    // below also holds when the counter wraps round to 0.
    const auto started = juce::Time::getMillisecondCounter();
    juce::WebInputStream stream (juce::URL (address), false);
    stream.withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (maxRedirects);

    if (! cancellation.attach (stream))
        return std::nullopt;

    // Declared after the stream and so destroyed before it on every return: the cancellation lets
    // go of the stream while it still exists.
    struct Detach
    {
        DownloadCancellation& c;
        ~Detach() { c.detach(); }
    } detachOnExit { cancellation };

    if (! stream.connect (nullptr) || stream.isError() || ! stillWanted())
        return std::nullopt;

    const int status = stream.getStatusCode();
    if (status != 0 && (status < 200 || status > 299))
        return std::nullopt;

    // Read whole, within a size and a time limit: a trickling or endless server ends the check.
    // Small reads, because one read waits until its buffer is full or the transfer ends.
    juce::MemoryOutputStream body;
    char chunk[256];
    while (! stream.isExhausted())
    {
        if (cancellation.isCancelled() || juce::Time::getMillisecondCounter() - started > downloadDeadlineMs)
            return std::nullopt;
        const int got = stream.read (chunk, sizeof (chunk));
        if (got < 0 || stream.isError())
            return std::nullopt;
        // Nothing read does not mean the end; isExhausted() decides that, and the deadline bounds
        // the waiting.
        if (got == 0)
            continue;
        if (body.getDataSize() + static_cast<size_t> (got) > maxFeedBytes)
            return std::nullopt;
        body.write (chunk, static_cast<size_t> (got));
    }
    return feedText (body.getData(), body.getDataSize());
}

//==================================================================================================
JUCE_IMPLEMENT_SINGLETON (UpdateCheckWorkers)

UpdateCheckWorkers::~UpdateCheckWorkers()
{
    stopAll();
    clearSingletonInstance();
}

bool UpdateCheckWorkers::start (std::function<void (DownloadCancellation&)> work)
{
    std::lock_guard<std::mutex> guard (lock);
    reapFinished();

    auto worker = std::make_unique<Worker>();
    // The thread keeps a plain pointer to its Worker. It stays valid because the list holds the
    // Worker by unique_ptr and lets it go only after a join.
    auto* w = worker.get();
    try
    {
        w->thread = std::thread ([w, work = std::move (work)] {
            work (w->cancellation);
            w->finished = true;
        });
    }
    catch (const std::system_error&)
    {
        return false; // no thread, no check
    }

    workers.push_back (std::move (worker));
    return true;
}

void UpdateCheckWorkers::stopAll()
{
    // The list is moved out under the lock and joined without it, so nobody who needs the lock
    // waits for the joins. All workers are cancelled before the first join, so their waits overlap
    // instead of adding up.
    std::list<std::unique_ptr<Worker>> stopping;
    {
        std::lock_guard<std::mutex> guard (lock);
        stopping.swap (workers);
    }
    for (auto& w : stopping)
        w->cancellation.cancel();
    for (auto& w : stopping)
        if (w->thread.joinable())
            w->thread.join();
}

bool UpdateCheckWorkers::allFinished()
{
    std::lock_guard<std::mutex> guard (lock);
    for (auto& w : workers)
        if (! w->finished)
            return false;
    return true;
}

// The caller must hold `lock`, as start() does; taking it here again would deadlock. The finished
// flag is set as the thread's last act, so the join is short.
void UpdateCheckWorkers::reapFinished()
{
    for (auto it = workers.begin(); it != workers.end();)
    {
        if ((*it)->finished && (*it)->thread.joinable())
        {
            (*it)->thread.join();
            it = workers.erase (it);
        }
        else
        {
            ++it;
        }
    }
}
} // namespace tessaravine
