#pragma once

#include <memory>

namespace tessaravine
{

// JUCE's message thread on Linux, for both formats: a thread of the module's while no window is
// open, so timers and asynchronous updates run; the host's UI thread, in the host's idle or run
// loop calls, while one is. One per user; the module shares the thread between them.
class PluginMessageThread
{
public:
    PluginMessageThread();
    ~PluginMessageThread();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};

// While one lives, JUCE's message thread runs nothing, so the host's thread may make or destroy
// what the message thread's timers use: the processor's parameter tree flushes the values a host
// set on a timer of its own, and JUCE does not wait for a timer's callback that is under way. JUCE's
// own plug-in clients hold the same lock around making and destroying the processor on Linux.
// Nothing is held where the calling thread is the message thread, or where there is none.
class PausedMessages
{
public:
    PausedMessages();
    ~PausedMessages();

private:
    struct Held;
    std::unique_ptr<Held> held;
};

// Whether a window can open now. On Linux, only on the X display the host's environment names:
// none is connected to before the first window (a module loaded to scan or render never
// connects), and none at all where the environment names none. Message thread.
bool displayForWindows();

// While one lives, the calling thread is JUCE's message thread and the host drives it.
class HostDrivenMessages
{
public:
    HostDrivenMessages();
    ~HostDrivenMessages();

    void processPendingEvents();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};
} // namespace tessaravine
