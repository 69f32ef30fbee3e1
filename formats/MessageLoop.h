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
