// The VST3's window as a Linux VST3 host shows it: a child of the host's X11 window, driven by
// the host's run loop, its edits reaching the host as beginEdit / performEdit / endEdit.
#include "HostedPlugin.h"
#include "harness/RawVst3Host.h"
#include "harness/TemporaryHome.h"
#include "support/MessagePump.h"
#include "support/ScreenGrab.h"

#include <limits>

#if JUCE_LINUX
 #include <pluginterfaces/gui/iplugview.h>

 #include <poll.h>

 #include <atomic>
 #include <thread>

namespace
{
using namespace rawvst3;
using testing_support::pumpMessages;

constexpr Steinberg::Vst::ParamID sourceX = 125606813, sourceY = 125606814, listenerDirection = 1872063787;

// The host's side of a window: its frame, which resizes, and its run loop.
class HostFrame : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
    // One object answers for both interfaces. Each base has its own vtable, so the cast must pick
    // the matching part of the object before the pointer goes out as void*. With withRunLoop off,
    // a request for the run loop is refused like an unknown interface.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::IPlugFrame::iid))
            *obj = static_cast<Steinberg::IPlugFrame*> (this);
        else if (withRunLoop && Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::Linux::IRunLoop::iid))
            *obj = static_cast<Steinberg::Linux::IRunLoop*> (this);
        else
        {
            *obj = nullptr;
            return Steinberg::kNoInterface;
        }
        return Steinberg::kResultOk;
    }
    // The count is constant because the frame lives on the test's stack: a release from the
    // plug-in must not destroy it. The frame therefore has to outlive each view that was given it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* size) override
    {
        ++resizeRequests;
        // The new size is handed straight back to the view inside its own request. The host window
        // itself is not resized here.
        return view->onSize (size);
    }

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override
    {
        events.emplace_back (handler, fd);
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override
    {
        // Handlers are matched without their descriptor, so one call drops all the descriptors a
        // handler was registered with.
        events.erase (std::remove_if (events.begin(), events.end(), [handler] (auto& e) { return e.first == handler; }), events.end());
        return Steinberg::kResultTrue;
    }
    // The interval is ignored: a registered timer fires once per turn, at whatever pace the loop
    // is turned.
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler, Steinberg::Linux::TimerInterval) override
    {
        timers.push_back (handler);
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove (timers.begin(), timers.end(), handler), timers.end());
        return Steinberg::kResultTrue;
    }

    // One turn of the host's loop: its own messages, the plug-in's timers and file descriptors.
    void turn()
    {
        pumpMessages (5);
        // The loop walks a copy, because a callback may register or unregister timers and so
        // invalidate iterators into the member vector. The descriptors below are walked the same
        // way.
        for (auto* timer : std::vector<Steinberg::Linux::ITimerHandler*> (timers))
            timer->onTimer();
        for (auto [handler, fd] : std::vector<std::pair<Steinberg::Linux::IEventHandler*, int>> (events))
        {
            // A timeout of zero makes poll return at once, so a quiet descriptor does not hold up
            // the loop, and its handler is called only when something is waiting.
            pollfd p { fd, POLLIN, 0 };
            if (poll (&p, 1, 0) > 0)
                handler->onFDIsSet (fd);
        }
    }

    template <typename Condition>
    bool turnUntil (Condition&& condition, int milliseconds)
    {
        return testing_support::turnUntil (condition, milliseconds, [this] { turn(); });
    }

    // Read at each queryInterface, so it has to be set before a view is given this frame.
    bool withRunLoop = true;
    int resizeRequests = 0;
    // Plain pointers, not owned: registering takes no reference, and an entry stays until the
    // plug-in unregisters it.
    std::vector<Steinberg::Linux::ITimerHandler*> timers;
    std::vector<std::pair<Steinberg::Linux::IEventHandler*, int>> events;
};

// The host's window the plug-in's goes into.
struct HostWindow : juce::Component
{
    HostWindow()
    {
        setSize (420, 520);
        // The native window exists only from here on. Before this, getWindowHandle would have
        // nothing to give to the plug-in's attached.
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
        pumpMessages (50);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

// Keeps a plug-in window open for the length of a scope. The frame and the host window must be
// declared before it, so that they are destroyed after it. A missing view or a refused attach is
// left for the test to check through view and attached.
struct OpenView
{
    OpenView (Plugin& plugin, HostFrame& frame, HostWindow& window)
        : view (plugin.controller->createView ("editor"))
    {
        if (view == nullptr)
            return;
        // The frame comes first, so that the plug-in can already ask it for the run loop while it
        // attaches.
        view->setFrame (&frame);
        attached = view->attached (window.getWindowHandle(), Steinberg::kPlatformTypeX11EmbedWindowID);
    }
    ~OpenView()
    {
        if (view == nullptr)
            return;
        // The reverse of opening: the frame is still set during removed, so the plug-in can
        // unregister its timers and descriptors there. The release then gives up the reference
        // createView returned.
        view->removed();
        view->setFrame (nullptr);
        view->release();
    }

    Steinberg::IPlugView* view;
    Steinberg::tresult attached = Steinberg::kResultFalse;
};

// An instance playing at 48 kHz in blocks of 512, its view open in a host's window.
struct PlayingWindow
{
    PlayingWindow (Module& module, HostApplication& host) : plugin (module, host) {}

    Plugin plugin;
    const bool playing = plugin.isValid() && plugin.setup (48000.0, 512) == Steinberg::kResultOk && (plugin.start(), true);
    HostFrame frame;
    HostWindow window;
    OpenView open { plugin, frame, window };
};

Steinberg::ViewRect sizeOf (Steinberg::IPlugView& view)
{
    Steinberg::ViewRect rect;
    view.getSize (&rect);
    return rect;
}

// Each test gets its own module and host. Instances made inside a test body are gone before these
// members are destroyed.
struct Vst3Window : ::testing::Test
{
    Module module { hosted::moduleBinary().getFullPathName().toStdString() };
    HostApplication host;
};
} // namespace

TEST_F (Vst3Window, OpensInTheHostsWindowAndItsEditsReachTheHostAsEdits)
{
    PlayingWindow playingWindow (module, host);
    ASSERT_TRUE (playingWindow.playing);
    auto& [plugin, playing, frame, window, open] = playingWindow;
    ASSERT_NE (open.view, nullptr);
    EXPECT_EQ (open.view->isPlatformTypeSupported (Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultTrue);
    ASSERT_EQ (open.attached, Steinberg::kResultOk);
    EXPECT_FALSE (frame.timers.empty()) << "the window is driven from the host's run loop";
    EXPECT_EQ (sizeOf (*open.view).getWidth(), 420);
    EXPECT_EQ (sizeOf (*open.view).getHeight(), 520);
    frame.turnUntil ([] { return false; }, 400);

    // A real click on the map, right of the listener, as the X server delivers it; again if the
    // window was not yet on the screen when the first came (a loaded machine maps it late).
    const auto bounds = window.getScreenBounds();
    auto& calls = plugin.handler.calls;
    const auto heard = [&] (const std::string& call) { return std::find (calls.begin(), calls.end(), call) != calls.end(); };
    bool clicked = false;
    for (int attempt = 0; attempt < 5 && ! clicked; ++attempt)
    {
        juce::ChildProcess click;
        ASSERT_TRUE (click.start (juce::StringArray { "xdotool", "mousemove", "0", "0", "mousemove", "--sync", juce::String (bounds.getX() + bounds.getWidth() * 4 / 5),
                                                      juce::String (bounds.getY() + bounds.getHeight() * 11 / 20), "click", "1" }));
        clicked = frame.turnUntil ([&] { return heard ("end " + std::to_string (sourceX)); }, 3000);
        click.waitForProcessToFinish (10000);
    }
    EXPECT_TRUE (clicked);

    // begin, at least one perform, end: one gesture the host records as automation.
    std::vector<std::string> sourceXCalls;
    for (const auto& call : calls)
        if (call.find (std::to_string (sourceX)) != std::string::npos)
            sourceXCalls.push_back (call);
    ASSERT_GE (sourceXCalls.size(), 3u) << ::testing::PrintToString (calls);
    EXPECT_EQ (sourceXCalls.front(), "begin " + std::to_string (sourceX));
    EXPECT_EQ (sourceXCalls.back(), "end " + std::to_string (sourceX));
    EXPECT_EQ (sourceXCalls[1].rfind ("perform ", 0), 0u);
    EXPECT_GT (plugin.controller->getParamNormalized (sourceX), 0.6);

    // The host's own changes are not sent back to it as edits.
    calls.clear();
    plugin.controller->setParamNormalized (sourceX, 0.25);
    ParameterChanges changes;
    changes.add (sourceX, { { 0, 0.3 } });
    std::vector<float> silence (512, 0.0f);
    float* io[] = { silence.data(), silence.data() };
    plugin.process (io, io, 512, &changes);
    frame.turnUntil ([] { return false; }, 200);
    EXPECT_TRUE (calls.empty()) << ::testing::PrintToString (calls);

    // The host's automation shows in the window: the source moves on the map.
    const auto windowArea = window.getScreenBounds();
    const auto before = testing_support::grabScreen().getClippedImage (windowArea);
    for (int block = 0; block < 40; ++block)
    {
        ParameterChanges moved;
        moved.add (sourceX, { { 0, 0.1 } });
        moved.add (sourceY, { { 0, 0.9 } });
        plugin.process (io, io, 512, &moved);
    }
    frame.turnUntil ([] { return false; }, 600);
    const auto after = testing_support::grabScreen().getClippedImage (windowArea);
    ASSERT_TRUE (before.isValid() && after.isValid());
    int changedPixels = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            changedPixels += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changedPixels, 100);

    // The frame's size is held to the window's limits, and the window follows the host's size.
    Steinberg::ViewRect small (0, 0, 100, 100), large (0, 0, 2000, 2000);
    open.view->checkSizeConstraint (&small);
    open.view->checkSizeConstraint (&large);
    EXPECT_EQ (small.getWidth(), 360);
    EXPECT_EQ (small.getHeight(), 430);
    EXPECT_EQ (large.getWidth(), 640);
    EXPECT_EQ (large.getHeight(), 720);
    Steinberg::ViewRect resized (0, 0, 500, 600);
    EXPECT_EQ (open.view->onSize (&resized), Steinberg::kResultOk);
    frame.turnUntil ([] { return false; }, 100);
    EXPECT_EQ (sizeOf (*open.view).getWidth(), 500);
    EXPECT_EQ (sizeOf (*open.view).getHeight(), 600);
}

juce::Point<int> onScreen (const juce::Component& window, float x, float y)
{
    return hosted::mapPointOnScreen (window, x, y);
}

// A real drag with the mouse from one point of the screen to another, from a corner (xdotool's
// --sync waits for the pointer to move, for ever where it is on the spot already).
bool startDrag (juce::ChildProcess& drag, juce::Point<int> from, juce::Point<int> to)
{
    return drag.start (juce::StringArray { "xdotool", "mousemove", "0", "0", "mousemove", "--sync", juce::String (from.x),
                                           juce::String (from.y), "mousedown", "1", "sleep", "0.1", "mousemove", "--sync",
                                           juce::String (to.x), juce::String (to.y), "sleep", "0.1", "mouseup", "1" });
}

// A real drag in one instance's window, on another instance's source: the other instance's host
// hears it as its own gesture, and the window draws the source where it was dropped.
TEST_F (Vst3Window, AnotherInstancesSourceIsDraggedHereAndItsOwnHostRecordsIt)
{
    Plugin first (module, host), second (module, host);
    ASSERT_TRUE (first.isValid() && second.isValid());
    std::vector<float> silence (512, 0.0f);
    float* io[] = { silence.data(), silence.data() };
    for (auto* p : { &first, &second })
    {
        p->setup (48000.0, 512);
        p->start();
    }
    ParameterChanges placed;
    placed.add (sourceX, { { 0, 0.25 } }); // -0.5
    placed.add (sourceY, { { 0, 0.6 } });  // 0.2
    second.process (io, io, 512, &placed);

    HostFrame frame;
    HostWindow window;
    OpenView open (first, frame, window);
    ASSERT_EQ (open.attached, Steinberg::kResultOk);
    frame.turnUntil ([] { return false; }, 400);

    // The other instance's dot on the map before the press (the window hears of it on the scene's
    // next turn): a press beside it would move the window's own source instead.
    const auto from = onScreen (window, -0.5f, 0.2f), to = onScreen (window, 0.3f, -0.3f);
    const auto otherShown = [&] { return testing_support::grabScreen().getPixelAt (from.x, from.y).getBlue() > 100; };
    for (int wait = 0; wait < 100 && ! otherShown(); ++wait)
        frame.turnUntil ([] { return false; }, 100);
    ASSERT_TRUE (otherShown());
    const auto before = testing_support::grabScreen();
    auto& calls = second.handler.calls;
    const auto heard = [&] (const std::string& call) { return std::find (calls.begin(), calls.end(), call) != calls.end(); };
    bool dropped = false;
    for (int attempt = 0; attempt < 3 && ! dropped; ++attempt)
    {
        juce::ChildProcess drag;
        ASSERT_TRUE (startDrag (drag, from, to));
        dropped = frame.turnUntil ([&] { return heard ("end " + std::to_string (sourceY)); }, 4000);
        drag.waitForProcessToFinish (10000);
    }
    ASSERT_TRUE (dropped) << ::testing::PrintToString (calls);
    frame.turnUntil ([] { return false; }, 300);

    for (auto id : { sourceX, sourceY })
    {
        std::vector<std::string> gesture;
        for (const auto& call : calls)
            if (call.find (" " + std::to_string (id)) != std::string::npos)
                gesture.push_back (call);
        ASSERT_GE (gesture.size(), 3u);
        EXPECT_EQ (gesture.front(), "begin " + std::to_string (id));
        EXPECT_EQ (gesture.back(), "end " + std::to_string (id));
        EXPECT_EQ (std::count (gesture.begin(), gesture.end(), "begin " + std::to_string (id)), 1);
    }
    EXPECT_NEAR (second.controller->getParamNormalized (sourceX), 0.65, 0.01);
    EXPECT_NEAR (second.controller->getParamNormalized (sourceY), 0.35, 0.01);
    // The window's own instance is untouched.
    for (const auto& call : first.handler.calls)
        EXPECT_EQ (call.find (std::to_string (sourceX)), std::string::npos) << call;
    EXPECT_NEAR (first.controller->getParamNormalized (sourceX), 0.5, 1e-6);

    // Drawn where it was dropped.
    const auto after = testing_support::grabScreen();
    ASSERT_TRUE (before.isValid() && after.isValid());
    EXPECT_NE (before.getPixelAt (to.x, to.y), after.getPixelAt (to.x, to.y));
    const auto dot = after.getPixelAt (to.x, to.y);
    EXPECT_GT (dot.getBlue(), 100) << dot.toString();
}

// A host that runs each plug-in in a process of its own: a real drag in this window on a source
// that another process owns draws it where it was dropped at once, and that process's host hears
// the move as its own gesture.
TEST_F (Vst3Window, ASourceInAnotherProcessIsDraggedHereAndMovedThere)
{
    testing_support::TemporaryHome home;
    juce::ChildProcess other;
    ASSERT_TRUE (other.start (juce::StringArray { TESSARAVINE_SCENE_PROBE, "Far Door", "-0.5", "0.2", "8" }));
    Plugin first (module, host);
    ASSERT_TRUE (first.isValid());
    first.setup (48000.0, 512);
    first.start();
    HostFrame frame;
    HostWindow window;
    OpenView open (first, frame, window);
    ASSERT_EQ (open.attached, Steinberg::kResultOk);

    // The other process's source in its track's colour (orange).
    const auto from = onScreen (window, -0.5f, 0.2f), to = onScreen (window, 0.3f, -0.3f);
    const auto orangeAt = [] (juce::Point<int> p) {
        const auto c = testing_support::grabScreen().getPixelAt (p.x, p.y);
        return c.getRed() > c.getBlue() + 60 && c.getGreen() > c.getBlue() + 20;
    };
    ASSERT_TRUE (frame.turnUntil ([&] { return orangeAt (from); }, 8000));

    bool dropped = false;
    for (int attempt = 0; attempt < 3 && ! dropped && orangeAt (from); ++attempt)
    {
        juce::ChildProcess drag;
        ASSERT_TRUE (startDrag (drag, from, to));
        dropped = frame.turnUntil ([&] { return orangeAt (to); }, 3000);
        drag.waitForProcessToFinish (10000);
    }
    ASSERT_TRUE (dropped);
    frame.turnUntil ([] { return false; }, 600); // the other process makes it, and shows it back
    EXPECT_TRUE (orangeAt (to));
    EXPECT_FALSE (orangeAt (from));
    for (const auto& call : first.handler.calls)
        EXPECT_EQ (call.find (std::to_string (sourceX)), std::string::npos) << call;

    // What the other process's host heard: one gesture per parameter, ending where it was dropped.
    const auto output = other.readAllProcessOutput();
    for (const auto& [id, expected] : { std::pair<const char*, float> { "sourceX", 0.3f }, { "sourceY", -0.3f } })
    {
        const auto gesture = juce::StringArray::fromTokens (output.fromFirstOccurrenceOf ("gesture " + juce::String (id) + " ", false, false)
                                                                .upToFirstOccurrenceOf ("\n", false, false), " ", "");
        ASSERT_EQ (gesture.size(), 3) << output;
        EXPECT_EQ (gesture[0], "1") << id << "\n" << output;
        EXPECT_EQ (gesture[1], "1") << id << "\n" << output;
        const auto value = output.fromFirstOccurrenceOf ("value " + juce::String (id) + " ", false, false).getFloatValue();
        EXPECT_NEAR (value, expected, 0.01f) << id;
    }
}

TEST_F (Vst3Window, TwoInstancesWindowsOpenTogetherAndCloseWhileAudioRuns)
{
    Plugin first (module, host), second (module, host);
    ASSERT_TRUE (first.isValid() && second.isValid());
    for (auto* p : { &first, &second })
    {
        p->setup (48000.0, 256);
        p->start();
    }

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };
    std::thread audio ([&] {
        std::vector<float> l (256), r (256);
        float* io[] = { l.data(), r.data() };
        juce::Random random (3);
        while (running)
        {
            for (auto* p : { &first, &second })
            {
                for (size_t i = 0; i < l.size(); ++i)
                    l[i] = r[i] = random.nextFloat() - 0.5f;
                p->process (io, io, 256);
                for (size_t i = 0; i < l.size(); ++i)
                    allFinite = allFinite && std::isfinite (l[i]) && std::isfinite (r[i]);
            }
            ++blocks;
        }
    });

    // With the host's run loop, and from a host that has none.
    for (bool withRunLoop : { true, false })
        for (int round = 0; round < 5; ++round)
        {
            HostFrame frame;
            frame.withRunLoop = withRunLoop;
            HostWindow windowOne, windowTwo;
            OpenView one (first, frame, windowOne), two (second, frame, windowTwo);
            ASSERT_EQ (one.attached, Steinberg::kResultOk);
            ASSERT_EQ (two.attached, Steinberg::kResultOk);
            frame.turnUntil ([] { return false; }, 150);
        }

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 10);
    EXPECT_TRUE (allFinite.load());
}
TEST_F (Vst3Window, TwoViewsOfOneInstanceOpenAndCloseInEitherOrder)
{
    // A host showing one instance's window in two places, or opening the next view before it
    // closes the last: each view holds its own editor, whichever goes first.
    Plugin plugin (module, host);
    ASSERT_TRUE (plugin.isValid());
    plugin.setup (48000.0, 256);
    plugin.start();
    for (bool withRunLoop : { true, false })
        for (bool firstGoesFirst : { true, false })
        {
            SCOPED_TRACE (testing::Message() << (withRunLoop ? "run loop, " : "no run loop, ")
                                             << (firstGoesFirst ? "first closed first" : "second closed first"));
            HostFrame frame;
            frame.withRunLoop = withRunLoop;
            HostWindow windowOne, windowTwo;
            auto one = std::make_unique<OpenView> (plugin, frame, windowOne);
            auto two = std::make_unique<OpenView> (plugin, frame, windowTwo);
            ASSERT_EQ (one->attached, Steinberg::kResultOk);
            ASSERT_EQ (two->attached, Steinberg::kResultOk);
            frame.turnUntil ([] { return false; }, 150);
            (firstGoesFirst ? one : two).reset();
            frame.turnUntil ([] { return false; }, 100);
            // The view left open still works: it resizes and closes cleanly.
            auto& left = firstGoesFirst ? *two : *one;
            Steinberg::ViewRect smaller (0, 0, 380, 470);
            EXPECT_EQ (left.view->onSize (&smaller), Steinberg::kResultOk);
            frame.turnUntil ([] { return false; }, 100);
            (firstGoesFirst ? two : one).reset();
        }
    plugin.stop();
}

TEST_F (Vst3Window, AHostsSizeIsHeldToTheWindowsLimits)
{
    Plugin plugin (module, host);
    ASSERT_TRUE (plugin.isValid());
    HostFrame frame;
    HostWindow window;
    OpenView open (plugin, frame, window);
    ASSERT_EQ (open.attached, Steinberg::kResultOk);
    const auto smallest = Steinberg::ViewRect (0, 0, 1, 1);
    auto least = smallest;
    open.view->checkSizeConstraint (&least);

    constexpr auto low = std::numeric_limits<Steinberg::int32>::min(), high = std::numeric_limits<Steinberg::int32>::max();
    const Steinberg::ViewRect asked[] = { { 0, 0, 16384, 16384 }, { 0, 0, 30000, 30000 }, { low, low, high, high },
                                          { high, high, low, low }, { 0, 0, 0, 0 },          { 100, 100, -5, -5 } };
    for (auto rect : asked)
    {
        SCOPED_TRACE (testing::Message() << rect.left << " " << rect.top << " " << rect.right << " " << rect.bottom);
        auto constrained = rect;
        EXPECT_EQ (open.view->checkSizeConstraint (&constrained), Steinberg::kResultTrue);
        EXPECT_GE (constrained.getWidth(), least.getWidth());
        EXPECT_LE (constrained.getWidth(), 4096);
        EXPECT_EQ (open.view->onSize (&rect), Steinberg::kResultOk);
        frame.turnUntil ([] { return false; }, 50);
        const auto size = sizeOf (*open.view);
        EXPECT_EQ (size.getWidth(), constrained.getWidth());
        EXPECT_EQ (size.getHeight(), constrained.getHeight());
    }
}
#endif

// At the default placement (the source 41 cm in front, over the listener's arrow), a real drag
// that starts on the source's dot moves the source and leaves the listener, and the readout shows
// while it lasts; then, with the map focused by that press, each arrow key moves the source by
// its step, each press one gesture the host hears.
TEST_F (Vst3Window, AtTheDefaultPlacementTheSourceIsGrabbedAndTheKeysMoveIt)
{
    PlayingWindow playingWindow (module, host);
    ASSERT_TRUE (playingWindow.playing);
    auto& [plugin, playing, frame, window, open] = playingWindow;
    ASSERT_EQ (open.attached, Steinberg::kResultOk);
    frame.turnUntil ([] { return false; }, 400);

    auto& calls = plugin.handler.calls;
    const auto count = [&] (const std::string& call) { return std::count (calls.begin(), calls.end(), call); };
    const auto from = onScreen (window, 0.0f, 0.12f), to = onScreen (window, 0.4f, 0.3f);
    bool dropped = false;
    juce::Image during;
    for (int attempt = 0; attempt < 3 && ! dropped; ++attempt)
    {
        calls.clear();
        juce::ChildProcess drag;
        ASSERT_TRUE (drag.start (juce::StringArray { "xdotool", "mousemove", "0", "0", "mousemove", "--sync", juce::String (from.x),
                                                     juce::String (from.y), "mousedown", "1", "sleep", "0.1", "mousemove", "--sync",
                                                     juce::String (to.x), juce::String (to.y), "sleep", "1.5", "mouseup", "1" }));
        // Mid-drag, the readout stands above the source.
        if (frame.turnUntil ([&] { return count ("begin " + std::to_string (sourceX)) > 0
                                          && plugin.controller->getParamNormalized (sourceX) > 0.65; }, 4000))
        {
            frame.turnUntil ([] { return false; }, 300);
            during = testing_support::grabScreen();
        }
        dropped = frame.turnUntil ([&] { return count ("end " + std::to_string (sourceY)) > 0; }, 5000);
        drag.waitForProcessToFinish (10000);
    }
    ASSERT_TRUE (dropped) << ::testing::PrintToString (calls);
    frame.turnUntil ([] { return false; }, 300);
    EXPECT_NEAR (plugin.controller->getParamNormalized (sourceX), 0.7, 0.01);
    EXPECT_NEAR (plugin.controller->getParamNormalized (sourceY), 0.65, 0.01);
    for (const auto& call : calls)
        EXPECT_EQ (call.find (std::to_string (listenerDirection)), std::string::npos) << call;
    // Gone once the pointer leaves the source (it shows while the pointer rests on it too).
    juce::ChildProcess away;
    ASSERT_TRUE (away.start (juce::StringArray { "xdotool", "mousemove", "--sync", juce::String (to.x + 60), juce::String (to.y + 60) }));
    away.waitForProcessToFinish (10000);
    frame.turnUntil ([] { return false; }, 400);
    const auto after = testing_support::grabScreen();
    ASSERT_TRUE (during.isValid() && after.isValid());
    int changed = 0;
    for (int y = to.y - 44; y < to.y - 24; ++y)
        for (int x = to.x - 50; x < to.x + 50; ++x)
            changed += during.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 100) << "no readout above the dragged source";

    // The keys: two steps right, one large step up.
    calls.clear();
    juce::ChildProcess keys;
    ASSERT_TRUE (keys.start (juce::StringArray { "xdotool", "key", "--delay", "100", "Right", "Right", "shift+Up" }));
    const bool moved = frame.turnUntil ([&] { return count ("end " + std::to_string (sourceY)) >= 3; }, 5000);
    keys.waitForProcessToFinish (10000);
    ASSERT_TRUE (moved) << ::testing::PrintToString (calls);
    EXPECT_EQ (count ("begin " + std::to_string (sourceX)), 3);
    EXPECT_NEAR (plugin.controller->getParamNormalized (sourceX), 0.71, 0.002);
    EXPECT_NEAR (plugin.controller->getParamNormalized (sourceY), 0.70, 0.002);
}
