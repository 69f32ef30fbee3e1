#include "MessageLoop.h"

#include <juce_core/system/juce_TargetPlatform.h>

#if JUCE_LINUX || JUCE_BSD
// JUCE's plug-in message thread needs its X11 window system, which it declares only with X's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <cstdlib>

namespace tessaravine
{
namespace
{
// The module's message thread while no host drives JUCE's messages. JUCE's own plug-in message
// thread opens the X display as it starts: a module loaded only to be scanned or to render (a
// render farm, a headless host) would then hang on an X server it never asked for, and go down
// with it. This one dispatches the same messages and leaves the display to the first window.
class ModuleMessageThread : private juce::Thread
{
public:
    ModuleMessageThread() : juce::Thread ("Tessaravine message thread") { start(); }
    ~ModuleMessageThread() override
    {
        stop();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    void start()
    {
        startThread (juce::Thread::Priority::high);
        // JUCE's message thread is this one once start() returns.
        running.wait (10000);
    }
    void stop()
    {
        signalThreadShouldExit();
        // The loop sleeps until a message comes: this one wakes it to see that it should go.
        juce::MessageManager::callAsync ([] {});
        stopThread (-1);
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        running.signal();
        // Each message as it comes, and nothing in between: an idle module costs nothing.
        while (! threadShouldExit())
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    juce::WaitableEvent running;
};

// While one lives, the host's thread that made it is JUCE's message thread, and the module's own
// thread rests.
class HostDrivenLoop
{
public:
    HostDrivenLoop()
    {
        thread->stop();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }
    ~HostDrivenLoop() { thread->start(); }

    void processPendingEvents()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

private:
    juce::SharedResourcePointer<ModuleMessageThread> thread;
};

// The window-manager atoms JUCE looks up without making them. On a display that no window manager
// has touched (a fresh virtual display), they do not exist yet, and JUCE then sets window
// properties with no atom: X answers each with an error, and a host that keeps Xlib's default
// error handler exits on the first.
constexpr const char* windowManagerAtoms[] = {
    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
    "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION",
    "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_NORMAL",
};
} // namespace

struct PluginMessageThread::Shared
{
    juce::SharedResourcePointer<ModuleMessageThread> thread;
};

PluginMessageThread::PluginMessageThread() : shared (std::make_unique<Shared>()) {}
PluginMessageThread::~PluginMessageThread() = default;

struct HostDrivenMessages::Shared
{
    juce::SharedResourcePointer<HostDrivenLoop> loop;
};

HostDrivenMessages::HostDrivenMessages() : shared (std::make_unique<Shared>()) {}
HostDrivenMessages::~HostDrivenMessages() = default;

void HostDrivenMessages::processPendingEvents()
{
    shared->loop->processPendingEvents();
}

bool displayForWindows()
{
    // Only the display the host's environment names: JUCE would take :0 for a missing one.
    const auto* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == 0)
        return false;
    // JUCE learns the atoms once, as it connects: they are made before its first connection.
    if (juce::XWindowSystem::getInstanceWithoutCreating() == nullptr)
    {
        auto* x = juce::X11Symbols::getInstance();
        if (auto* display = x->loadAllSymbols() ? x->xOpenDisplay (name) : nullptr)
        {
            for (const auto* atom : windowManagerAtoms)
                x->xInternAtom (display, atom, False);
            x->xCloseDisplay (display);
        }
    }
    return true;
}

struct PausedMessages::Held
{
    juce::MessageManagerLock lock;
};

PausedMessages::PausedMessages() : held (std::make_unique<Held>()) {}
PausedMessages::~PausedMessages() = default;
} // namespace tessaravine
#else
namespace tessaravine
{
// Elsewhere the host's UI thread is JUCE's message thread, and hosts make and destroy plug-ins there.
struct PausedMessages::Held
{
};

bool displayForWindows()
{
    return true;
}

PausedMessages::PausedMessages() = default;
PausedMessages::~PausedMessages() = default;
} // namespace tessaravine
#endif
