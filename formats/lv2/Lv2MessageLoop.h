#pragma once

#include <memory>

namespace tessaravine::lv2
{

// JUCE's message thread as JUCE's own plug-in clients run it on Linux: a thread of the module's
// while no window is open, so timers and asynchronous updates run; the host's UI thread, in the
// host's idle calls, while one is. One per user; the module shares the thread between them.
class PluginMessageThread
{
public:
    PluginMessageThread();
    ~PluginMessageThread();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};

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
} // namespace tessaravine::lv2
