#include "MessageLoop.h"

#include <juce_core/system/juce_TargetPlatform.h>

#if JUCE_LINUX || JUCE_BSD
// JUCE's plug-in message thread needs its X11 window system, which it declares only with X's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

namespace tessaravine
{
struct PluginMessageThread::Shared
{
    juce::SharedResourcePointer<juce::MessageThread> thread;
};

PluginMessageThread::PluginMessageThread() : shared (std::make_unique<Shared>()) {}
PluginMessageThread::~PluginMessageThread() = default;

struct HostDrivenMessages::Shared
{
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;
};

HostDrivenMessages::HostDrivenMessages() : shared (std::make_unique<Shared>()) {}
HostDrivenMessages::~HostDrivenMessages() = default;

void HostDrivenMessages::processPendingEvents()
{
    shared->loop->processPendingEvents();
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

PausedMessages::PausedMessages() = default;
PausedMessages::~PausedMessages() = default;
} // namespace tessaravine
#endif
