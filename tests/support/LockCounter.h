#pragma once

#include <cstddef>

// Counts mutex acquisitions (pthread_mutex_lock and trylock) made by the calling thread while a
// ScopedLockCount is alive. JUCE's CriticalSection is a pthread mutex; its SpinLock is not one and
// is not counted.
class ScopedLockCount
{
public:
    ScopedLockCount();
    ~ScopedLockCount();

    static bool isAvailable() noexcept;
    std::size_t locks() const noexcept;

    // Of those, the ones taken with the named module's code on the stack (see CallerModule.h).
    static void attributeTo (const char* moduleFileNameSuffix) noexcept;
    std::size_t locksInModule() const noexcept;

private:
    std::size_t start, startInModule;
};
