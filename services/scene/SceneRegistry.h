#pragma once

// The scene: every Tessaravine in this process, so each window can draw the others' sources.
//
// An instance joins with pointers to its own parameter values, which are atomics that the host's
// threads already write; a window reads them through the registry on the message thread. The
// registry's lock is taken only by windows and by instances joining and leaving (never by the
// audio thread), and an instance leaves before its parameters go, so no read can outlive them.

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tessaravine
{

// One instance's source, as a window draws it.
struct SceneSource
{
    int order = 0;       // 1, 2, ... in the order the instances were made in this process
    juce::String name;   // the host's name for the track, or "Source <order>"
    juce::Colour colour; // the track's colour; transparent where the host gives none
    float x = 0, y = 0, sourceDegrees = 0, listenerDegrees = 0;
    bool bypassed = false; // by its own Bypass or by the host
    bool listenerLinked = false; // its listener turns with the other linked instances' 
    std::uint32_t process = 0; // 0 for this process; another process's token otherwise

    // Which source this is, among every process's.
    juce::int64 key() const noexcept { return keyOf (process, order); }
    static juce::int64 keyOf (std::uint32_t process, int order) noexcept
    {
        return (static_cast<juce::int64> (process) << 32) | static_cast<juce::uint32> (order);
    }
};

// A change to one instance's source asked for from any window, as a gesture: begin, the
// values, end. The instance makes it as its own window would, so its host records it on its track.
struct SourceEdit
{
    enum class Step
    {
        begin,
        change,
        end
    };
    enum Fields : std::uint32_t
    {
        position = 1,
        sourceDirection = 2,
        listenerDirection = 4
    };

    Step step = Step::change;
    std::uint32_t fields = 0;
    float x = 0, y = 0, sourceDegrees = 0, listenerDegrees = 0;
};

class SharedScene;
class SceneRequests;

class SceneRegistry : public std::enable_shared_from_this<SceneRegistry>
{
public:
    // This process's scene: made for the first instance, gone with the last. It also shows this
    // process's sources to other processes, and theirs to it, through `sharedFile`.
    static std::shared_ptr<SceneRegistry> shared();

    explicit SceneRegistry (juce::File sharedFile);
    ~SceneRegistry();

    // Where an instance's values live; they must outlive its membership.
    struct Values
    {
        const std::atomic<float>* x = nullptr;
        const std::atomic<float>* y = nullptr;
        const std::atomic<float>* sourceDirection = nullptr;
        const std::atomic<float>* listenerDirection = nullptr;
        const std::atomic<float>* bypass = nullptr;
        const std::atomic<bool>* hostBypassed = nullptr;
        const std::atomic<bool>* listenerLinked = nullptr; // none: never linked
    };

    // How an instance takes an edit of its source from another window. Message thread.
    using EditTaker = std::function<void (const SourceEdit&)>;

    // An instance's place in the scene, from its construction to its destruction. A plug-in in a
    // host also shows its source to other processes; the command-line render does not. An
    // instance that takes edits can be moved and turned from every window.
    class Membership
    {
    public:
        Membership (Values values, bool acrossProcesses, EditTaker takeEdit = {});
        ~Membership();

        int getOrder() const noexcept { return order; }
        // The host's track name and colour (an empty name gives back "Source <order>").
        void setTrack (const juce::String& name, juce::Colour colour);
        SceneRegistry& getScene() const noexcept { return *scene; }

    private:
        std::shared_ptr<SceneRegistry> scene;
        int order = 0;

        JUCE_DECLARE_NON_COPYABLE (Membership)
    };

    // Every member in this process as it is now, in the order they were made, then those of other
    // processes (a source this process is moving shows the values it asked for, until its owner
    // has them). Never from the audio thread.
    std::vector<SceneSource> sources() const;
    std::vector<SceneSource> localSources() const;
    // The same into `into`, reusing what it holds: nothing is allocated once it has held as many.
    void localSourcesInto (std::vector<SceneSource>& into) const;
    int size() const;

    // Passes an edit to the instance whose source has this key; false for one that has gone or
    // takes no edits. An instance in another process gets it through the shared scene, and makes
    // it on its own message thread within about a tenth of a second. Message thread.
    bool edit (juce::int64 key, const SourceEdit& edit) const;

    // Why other processes' sources are not shown ("<file> is not a Tessaravine scene file", ...);
    // empty while they are, or where this process does not share its scene.
    juce::String acrossProcessesProblem() const;

    // How often this process's sources are written for the others to read, and how often a file
    // that could not be used is tried again.
    static constexpr int publishHz = 15;
    static constexpr int retryMs = 1000;

private:
    // Writes this process's sources for the others on a thread of its own, which the registry
    // stops and joins before it goes, whatever thread the last instance goes on.
    class Publisher;
    void shareAcrossProcesses();
    bool publishAcrossProcesses();
    bool askAnotherProcess (juce::int64 key, const SourceEdit& edit) const;

    struct Entry
    {
        int order;
        Values values;
        juce::String trackName;
        juce::Colour colour;
        EditTaker takeEdit;
        juce::String shownName; // the track's name, or "Source <order>"; made when either changes

        void nameFromTrack (const juce::String& name)
        {
            trackName = name.trim();
            shownName = trackName.isNotEmpty() ? trackName : "Source " + juce::String (order);
        }
    };

    int join (Values values, EditTaker takeEdit);
    void leave (int order);
    void setTrack (int order, const juce::String& name, juce::Colour colour);

    mutable std::mutex mutex;
    // Held while an edit is passed on and while an instance leaves, so no edit reaches an instance
    // that has gone. Recursive: a host may answer an edit with calls back into the plug-in.
    mutable std::recursive_mutex editing;
    std::vector<Entry> entries;
    int made = 0;
    const juce::File sharedFile;
    std::unique_ptr<SharedScene> acrossProcesses; // the publisher's thread alone uses it
    std::unique_ptr<SceneRequests> requests;      // edits asked of other processes, and of this one
    std::vector<SceneSource> othersSeen;          // what it last read, for the windows
    juce::String sharingProblem;
    std::unique_ptr<Publisher> publisher;
    std::vector<SceneSource> publishing; // the publisher's, kept from turn to turn
};
} // namespace tessaravine
