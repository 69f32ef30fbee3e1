#pragma once

// Head tracking: the listener turns with the user's head, as a tracker reports it over OSC.
//
// The tracker belongs to the person at this machine, not to a project, so its settings live in the
// user's folder beside the presets, and one receiver serves every instance in the process (a port
// can be bound once). The receiver's thread hands the head's yaw to the audio threads through one
// atomic: no lock, no message thread in between.

#include "HeadTrackerMessages.h"
#include "services/files/RetriedWrite.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace tessaravine
{

struct HeadTrackingSettings
{
    static constexpr int defaultPort = 9000;

    bool enabled = false;
    int port = defaultPort;
    bool network = false; // listen on every interface; otherwise on this computer's loopback only
    bool invert = false;  // for trackers that count their yaw clockwise
    // Not the tracker's, but the same person's and machine's: whether a window asks the maker's
    // site for the newest version as it opens.
    bool checkForUpdates = true;

    bool operator== (const HeadTrackingSettings& o) const
    {
        return enabled == o.enabled && port == o.port && network == o.network && invert == o.invert
            && checkForUpdates == o.checkForUpdates;
    }
    bool operator!= (const HeadTrackingSettings& o) const { return ! operator== (o); }
};

// <user application data>/Vantol Audio/Tessaravine/HeadTracking.xml
juce::File getHeadTrackingFile();

struct HeadTrackingFileContents
{
    HeadTrackingSettings settings; // the defaults for whatever is missing or unusable
    // Why a file that exists could not be read ("is not a regular file", ...); empty when it was
    // read or does not exist. Such a file is never written over.
    juce::String problem;
};

HeadTrackingFileContents readHeadTrackingFile (const juce::File& file);
// Replaces the file atomically (see replaceXmlFile); call it holding the file's lock.
juce::Result writeHeadTrackingFile (const juce::File& file, const HeadTrackingSettings& settings);

class HeadTracker : public HeadTrackerListener
{
public:
    // This process's receiver, with the user's settings: made for the first instance that asks,
    // closed with the last one.
    static std::shared_ptr<HeadTracker> shared();

    explicit HeadTracker (juce::File settingsFile);
    ~HeadTracker() override;

    // The head's present turn to the left in degrees, in [-180, 180]; NaN while tracking is off or
    // nothing has been received since it was switched on. Any thread; lock-free.
    float getYawDegrees() const noexcept { return publishedYaw.load (std::memory_order_acquire); }

    // Message thread from here on.
    HeadTrackingSettings getSettings() const;
    // Applies at once (the socket is opened again when the port or interface changes) and writes
    // the file; a write that fails is shown in describeStatus() and tried again every half second,
    // with or without a window, and once more at the end.
    void setSettings (const HeadTrackingSettings& newSettings);
    // The present head direction becomes straight ahead. Any thread (an OSC message asks for it too).
    void recentre() noexcept;

    enum class State
    {
        off,
        waiting,         // listening; nothing received yet, or not for a while
        receiving,       // a message within the last second
        portUnavailable, // the port could not be opened (asked for again until it can)
    };
    State getState() const;
    // Why the port could not be opened.
    enum class PortProblem
    {
        none,
        inUse,      // another program holds it
        notAllowed, // the system keeps it for its administrator (ports under 1024 on Linux)
        unknown,    // the system does not say
    };
    // One line for the window: "Receiving on 127.0.0.1 port 9000", "No messages for 12 s on ...",
    // "Port 9000 is in use by another program; ...", ...; with what keeps the settings from being
    // saved, if anything does.
    juce::String describeStatus() const;
    bool hasUnsavedSettings() const;

private:
    class Receiver;

    void headYawReceived (float degreesLeft) override;
    void recentreRequested() override { recentre(); }

    void open (const HeadTrackingSettings& wanted);
    void close();
    bool writeSettings();
    void publish (float rawDegreesLeft) noexcept;

    const juce::File file;
    mutable std::mutex mutex; // the settings, the socket, and what is shown about them
    HeadTrackingSettings settings;
    juce::String fileProblem;  // the file exists and cannot be read: it is not written over
    juce::String writeProblem; // the last write failed: why
    bool unsaved = false;
    std::unique_ptr<Receiver> receiver;

    std::atomic<bool> inverted { false };
    std::atomic<float> lastRawYaw { 0.0f };  // the tracker's yaw with the sign the user chose
    std::atomic<float> centre { 0.0f };      // the raw yaw that counts as straight ahead
    std::atomic<float> publishedYaw;
    std::atomic<bool> anyReceived { false };
    std::atomic<juce::int64> lastMessageMs { 0 };

    // Last: no retry runs once the rest of the tracker starts to go.
    RetriedWrite retries { [this] { return writeSettings(); }, RetriedWrite::Where::retryThread };

    JUCE_DECLARE_NON_COPYABLE (HeadTracker)
};
} // namespace tessaravine
