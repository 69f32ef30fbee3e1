/*
 * Counts a thread's mutex locks by defining pthread_mutex_lock and pthread_mutex_trylock in the
 * test binary, ahead of glibc's. Each counts the call if a scope is alive on this thread, then
 * forwards to the real function. A scope reports the difference from the totals it saw at its
 * start, so nested scopes both count.
 */
#include "LockCounter.h"
#include "harness/CallerModule.h"

#include <dlfcn.h>
#include <pthread.h>

namespace
{
thread_local int countingDepth = 0;
thread_local AttributedCount lockCount;
// Shared by all threads and kept as a pointer, so the text must outlive the counting.
const char* attributedModule = nullptr;

void countLock() noexcept
{
    if (countingDepth > 0)
        lockCount.count (attributedModule);
}
} // namespace

#if defined(__GLIBC__) && ! defined(TESSARAVINE_SANITIZED)
namespace
{
using MutexFunction = int (*) (pthread_mutex_t*);

// glibc's own functions, found once; glibc does not call these through the symbol table itself.
MutexFunction next (const char* name)
{
    return reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
}

MutexFunction realLock = next ("pthread_mutex_lock");
MutexFunction realTryLock = next ("pthread_mutex_trylock");
} // namespace

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        countLock();
        // A lock can be taken before this file's initialisers have run.
        if (realLock == nullptr)
            realLock = next ("pthread_mutex_lock");
        return realLock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        // Counted before the attempt, so a try that fails counts too.
        countLock();
        if (realTryLock == nullptr)
            realTryLock = next ("pthread_mutex_trylock");
        return realTryLock (mutex);
    }
}

bool ScopedLockCount::isAvailable() noexcept { return true; }
#else
bool ScopedLockCount::isAvailable() noexcept { return false; }
#endif

void ScopedLockCount::attributeTo (const char* suffix) noexcept { attributedModule = suffix; }
std::size_t ScopedLockCount::locksInModule() const noexcept { return lockCount.inModule - startInModule; }
ScopedLockCount::ScopedLockCount() : start (lockCount.total), startInModule (lockCount.inModule) { ++countingDepth; }
ScopedLockCount::~ScopedLockCount() { --countingDepth; }
std::size_t ScopedLockCount::locks() const noexcept { return lockCount.total - start; }
