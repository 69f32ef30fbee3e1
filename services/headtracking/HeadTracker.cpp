/*
 * Keeps the head-tracking settings, listens for tracker datagrams and publishes the head's yaw
 * relative to a chosen centre. Datagrams go from the Receiver's thread through the parser to
 * headYawReceived, which works on atomics alone, while the mutex guards the settings, the receiver
 * and the save status. A changed setting takes effect at once and is then written to the file; a
 * write that fails is left to the retry thread. Shutting down ends the retries first, then the
 * receiver.
 */
#include "HeadTracker.h"

#include "DatagramReceiver.h"

#include "services/ProcessWide.h"
#include "services/files/UserFolder.h"
#include "services/files/XmlFile.h"
#include "renderer/Primitives.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

namespace tessaravine
{

namespace
{
const juce::Identifier rootType { "HeadTracking" };
constexpr juce::int64 largestSettingsFile = 64 * 1024;
constexpr int lockWaitMilliseconds = 200;
constexpr juce::int64 receivingWithinMs = 1000;

// A steady clock, so that setting the system's time cannot make a message look older or newer than
// it is.
juce::int64 nowMs() noexcept
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

// "1" or "0"; anything else leaves the default.
void readSwitch (const juce::XmlElement& xml, const char* name, bool& value)
{
    const auto text = xml.getStringAttribute (name);
    if (text == "1" || text == "0")
        value = text == "1";
}

// Five digits at most, so the conversion cannot overflow. "65536" passes the text test but fails
// the range, and "-1" fails on its sign; both leave the port as it was.
void readPort (const juce::XmlElement& xml, int& port)
{
    const auto text = xml.getStringAttribute ("port");
    if (text.isEmpty() || text.length() > 5 || ! text.containsOnly ("0123456789"))
        return;
    const auto number = text.getIntValue();
    if (number >= 1 && number <= 65535)
        port = number;
}
} // namespace

// A missing file gives the defaults and no problem; an unusable one gives the defaults and a
// problem, so callers must look at both. A bad attribute costs only its own setting.
HeadTrackingFileContents readHeadTrackingFile (const juce::File& file)
{
    HeadTrackingFileContents contents;
    if (const auto xml = readOurXmlFile (file, largestSettingsFile, "is not a well-formed settings file", rootType,
                                         "is not a Tessaravine head-tracking file", contents.problem))
    {
        auto& s = contents.settings;
        readSwitch (*xml, "enabled", s.enabled);
        readPort (*xml, s.port);
        readSwitch (*xml, "network", s.network);
        readSwitch (*xml, "invert", s.invert);
        readSwitch (*xml, "checkForUpdates", s.checkForUpdates);
    }
    return contents;
}

// Call it with the file's lock held, as replaceXmlFile requires. The switches are written in the
// only two forms readSwitch accepts.
juce::Result writeHeadTrackingFile (const juce::File& file, const HeadTrackingSettings& settings)
{
    juce::XmlElement xml (rootType);
    xml.setAttribute ("enabled", settings.enabled ? "1" : "0");
    xml.setAttribute ("port", settings.port);
    xml.setAttribute ("network", settings.network ? "1" : "0");
    xml.setAttribute ("invert", settings.invert ? "1" : "0");
    xml.setAttribute ("checkForUpdates", settings.checkForUpdates ? "1" : "0");
    return replaceXmlFile (file, xml);
}

juce::File getHeadTrackingFile()
{
    return getUserFolder().getChildFile ("HeadTracking.xml");
}

//==================================================================================================
// A socket and the thread that reads it. The thread waits on the socket with a short timeout, so
// closing never waits long; each datagram is read into one fixed buffer. A port another program
// holds is asked for again twice a second, so tracking starts by itself once that program lets go.
class HeadTracker::Receiver : private juce::Thread
{
public:
    static constexpr int bindRetryMs = 500;

    Receiver (HeadTrackerListener& l, int portNumber, bool everyInterface)
        : juce::Thread ("Tessaravine head tracker"), listener (l), port (portNumber), onEveryInterface (everyInterface)
    {
        bind(); // at once, so the window can say how it went
        // Started last: from here on the socket belongs to the thread, and the constructor must
        // not touch it again.
        startThread (juce::Thread::Priority::high);
    }
    // A receive lasts at most 50 ms and stopThread wakes a thread that is in wait(), so the loop
    // normally ends well within the limit. The socket is destroyed only afterwards, with the
    // members.
    ~Receiver() override { stopThread (2000); }

    PortProblem getPortProblem() const noexcept { return portProblem.load(); }

private:
    bool bind()
    {
        // The candidate becomes the socket only once it is open, so a null socket means "not bound
        // yet", which is what run() tests.
        auto candidate = std::make_unique<DatagramReceiver> (port, onEveryInterface);
        if (candidate->isOpen())
        {
            socket = std::move (candidate);
            portProblem.store (PortProblem::none);
            return true;
        }
        portProblem.store (problemOf (candidate->problem()));
        return false;
    }

    static PortProblem problemOf (DatagramReceiver::Problem problem) noexcept
    {
        switch (problem)
        {
            case DatagramReceiver::Problem::none: return PortProblem::none;
            case DatagramReceiver::Problem::inUse: return PortProblem::inUse;
            case DatagramReceiver::Problem::notAllowed: return PortProblem::notAllowed;
            case DatagramReceiver::Problem::unknown: break;
        }
        return PortProblem::unknown;
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            if (socket == nullptr)
            {
                if (! bind())
                    wait (bindRetryMs);
                continue;
            }
            // One more byte than any datagram we take: a datagram that fills it is too large.
            const auto bytes = socket->receive (buffer, sizeof buffer, 50);
            // The sockets failed; without this pause the loop would spin, since a failing receive
            // can return at once.
            if (bytes < 0)
                wait (50);
            // Zero means that nothing came in time. The count can exceed the buffer when a
            // datagram was cut short, so this test also keeps the parser from reading past the
            // buffer's end.
            if (bytes > 0 && static_cast<std::size_t> (bytes) <= largestHeadTrackerDatagram)
                readHeadTrackerDatagram (buffer, static_cast<std::size_t> (bytes), listener);
        }
    }

    HeadTrackerListener& listener;
    const int port;
    const bool onEveryInterface;
    std::unique_ptr<DatagramReceiver> socket; // the thread's alone once it runs
    std::atomic<PortProblem> portProblem { PortProblem::none };
    alignas (8) unsigned char buffer[largestHeadTrackerDatagram + 1];
};

//==================================================================================================
std::shared_ptr<HeadTracker> HeadTracker::shared()
{
    return processWide<HeadTracker> ([] { return std::make_shared<HeadTracker> (getHeadTrackingFile()); });
}

HeadTracker::HeadTracker (juce::File settingsFile) : file (std::move (settingsFile))
{
    // NaN marks that no yaw is known; 0 would look like a head facing straight ahead.
    publishedYaw.store (std::numeric_limits<float>::quiet_NaN());
    auto read = readHeadTrackingFile (file);
    fileProblem = read.problem;

    // open() and close() expect the caller to hold the mutex.
    const std::lock_guard<std::mutex> lock (mutex);
    open (read.settings);
}

HeadTracker::~HeadTracker()
{
    // No retry may run beside the last attempt. writeSettings() locks the mutex itself, so it has
    // to finish before the lock below is taken, or the thread would deadlock.
    retries.stop();
    if (hasUnsavedSettings())
        writeSettings(); // a last attempt; the window has shown why it failed so far
    const std::lock_guard<std::mutex> lock (mutex);
    close();
}

void HeadTracker::open (const HeadTrackingSettings& wanted)
{
    // Compared before the settings are overwritten. Changing only invert keeps an existing
    // receiver and its socket, so tracking goes on without a break.
    const bool reopen = wanted.enabled != settings.enabled || wanted.port != settings.port
                        || wanted.network != settings.network || receiver == nullptr;
    settings = wanted;
    inverted.store (wanted.invert);
    if (! reopen)
        return;

    // The old receiver must let go first: the port is held exclusively, so a new one on the same
    // port, as when only network changes, could not bind beside it.
    close();
    if (! wanted.enabled)
        return;

    receiver = std::make_unique<Receiver> (*this, wanted.port, wanted.network);
}

void HeadTracker::close()
{
    // This waits for the thread to end, so no late message can overwrite the NaN stored below. It
    // happens under the mutex, which is why headYawReceived must never lock it. The centre is left
    // alone and holds for the next receiver.
    receiver.reset();
    anyReceived.store (false);
    publishedYaw.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_release);
}

HeadTrackingSettings HeadTracker::getSettings() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return settings;
}

void HeadTracker::setSettings (const HeadTrackingSettings& newSettings)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (newSettings == settings)
            return;
        const bool signFlips = newSettings.invert != settings.invert;
        open (newSettings);
        // With raw 30 and centre 10 the yaw is 20; after the flip, raw -30 and centre -10 give
        // -20. Without negating the centre it would jump to -40.
        if (signFlips && anyReceived.load())
        {
            // The same head, counted the other way: straight ahead stays where it was.
            centre.store (-centre.load());
            publish (-lastRawYaw.load());
        }
        unsaved = true;
    }
    // Outside the block above, because writeSettings() takes the same mutex.
    if (! writeSettings())
        retries.schedule();
}

// Answers true when nothing is left to write, which ends the retries. The mutex is held only for
// short steps, not during file access, so a slow disk does not block those who ask for the
// settings or the state.
bool HeadTracker::writeSettings()
{
    FileLock lock (file);
    if (! lock.enter (lockWaitMilliseconds))
    {
        const std::lock_guard<std::mutex> guard (mutex);
        writeProblem = "another window or host is writing " + file.getFileName();
        return false;
    }

    // A file that could not be read is someone's: it stays until it changes or goes.
    const auto onDisk = readHeadTrackingFile (file);
    // Taken after the wait for the file's lock, so the newest settings are the ones written.
    const auto wanted = getSettings();
    // A missing file has no problem and is created here. With a problem nothing is written, and
    // ok() only keeps writeProblem empty: fileProblem carries the reason.
    const auto written = onDisk.problem.isEmpty() ? writeHeadTrackingFile (file, wanted) : juce::Result::ok();
    lock.exit();

    const std::lock_guard<std::mutex> guard (mutex);
    fileProblem = onDisk.problem;
    writeProblem = written.failed() ? written.getErrorMessage() : juce::String();
    // Settings may have changed during the write: if port 9000 was written while another thread
    // chose 9001, this stays true and another attempt follows.
    unsaved = onDisk.problem.isNotEmpty() || written.failed() || wanted != settings;
    return ! unsaved;
}

bool HeadTracker::hasUnsavedSettings() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return unsaved;
}

// Runs on the receiver's thread, for each yaw the parser reports.
void HeadTracker::headYawReceived (float degreesLeft)
{
    const auto raw = inverted.load (std::memory_order_relaxed) ? -degreesLeft : degreesLeft;
    lastMessageMs.store (nowMs(), std::memory_order_relaxed);
    anyReceived.store (true, std::memory_order_relaxed);
    publish (raw);
}

void HeadTracker::publish (float raw) noexcept
{
    // Stored before the centre is subtracted, so recentre() and a sign flip can start from the
    // head's own angle. Raw 170 with centre -20 makes 190, hence the wrapping.
    lastRawYaw.store (raw, std::memory_order_relaxed);
    publishedYaw.store (wrapDegrees (raw - centre.load (std::memory_order_relaxed)), std::memory_order_release);
}

void HeadTracker::recentre() noexcept
{
    // Before the first message, or after close(), there is no current angle to take as the centre.
    if (! anyReceived.load())
        return;
    const auto raw = lastRawYaw.load();
    centre.store (raw);
    // Published at once, so the yaw becomes 0 without waiting for the next message.
    publish (raw);
}

HeadTracker::State HeadTracker::getState() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (! settings.enabled)
        return State::off;
    if (receiver != nullptr && receiver->getPortProblem() != PortProblem::none)
        return State::portUnavailable;
    // A message 999 ms old still counts as receiving, one of 1000 ms does not. The flag is tested
    // first because the time means nothing until a message has come.
    const bool recent = anyReceived.load() && nowMs() - lastMessageMs.load() < receivingWithinMs;
    return recent ? State::receiving : State::waiting;
}

juce::String HeadTracker::describeStatus() const
{
    // Asked before locking, since getState() locks the same mutex. The port may be bound between
    // the two, leaving portUnavailable with no problem; the line then falls through to the waiting
    // texts.
    const auto state = getState();
    const std::lock_guard<std::mutex> lock (mutex);
    const auto port = juce::String (settings.port);
    const auto where = settings.network ? " (network)" : " (this computer only)";
    const auto problem = receiver != nullptr ? receiver->getPortProblem() : PortProblem::none;

    juce::String line;
    if (state == State::off)
        line = "Off";
    else if (state == State::portUnavailable && problem == PortProblem::inUse)
        line = "Port " + port + " is in use by another program; listening once it is free";
    else if (state == State::portUnavailable && problem == PortProblem::notAllowed)
        line = "Port " + port + " may only be opened by the system's administrator; choose a port from 1024 up";
    else if (state == State::portUnavailable && problem == PortProblem::unknown)
        line = "Port " + port + " cannot be opened (another program holds it, or the system keeps it); trying again";
    else if (state == State::receiving)
        line = "Receiving on port " + port + where;
    else if (anyReceived.load())
        line = "No messages for " + juce::String ((nowMs() - lastMessageMs.load()) / 1000) + " s on port " + port + where;
    else
        line = "Waiting for messages on port " + port + where;

    if (unsaved)
    {
        // An unreadable file comes first, because retrying cannot help until the user moves or
        // repairs it.
        if (fileProblem.isNotEmpty())
            line << "\nNot saved: " << file.getFullPathName() << " " << fileProblem << " (move it aside)";
        else
            line << "\nNot saved yet: " << (writeProblem.isNotEmpty() ? writeProblem : juce::String ("retrying"));
    }
    return line;
}
} // namespace tessaravine
