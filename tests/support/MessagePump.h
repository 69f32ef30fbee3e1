#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace testing_support
{
// Runs the message loop for a while, as a host's event loop would between callbacks.
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Takes turns of a loop until the condition holds or the time is up; returns the condition.
template <typename Condition, typename Turn>
bool turnUntil (Condition&& condition, int timeoutMilliseconds, Turn&& turn)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        turn();
    }
    return true;
}

// Pumps JUCE's messages until the condition holds or the time is up; returns the condition.
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMilliseconds)
{
    return turnUntil (condition, timeoutMilliseconds, [] {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    });
}
} // namespace testing_support
