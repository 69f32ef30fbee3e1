/*
 * Puts its own versions of the C allocation functions in front of glibc's: each notes the call,
 * then passes it on to the real one. Every thread keeps running totals that grow only while a
 * scope is open on it, and a scope reports how far they have moved since it opened. A separate
 * tally for the whole process runs whether or not a scope is open.
 */
#include "AllocationCounter.h"
#include "CallerModule.h"

#include <atomic>
#include <cstdlib>

// Interposes the C allocator: JUCE's heap blocks call malloc directly and operator new ends in
// malloc too, so this sees every heap allocation the process makes.
namespace
{
// A depth and not a flag, so scopes can nest: when an inner one ends, the outer one goes on
// counting.
thread_local int countingDepth = 0;
thread_local AttributedCount allocationCount;
thread_local std::size_t deallocationCount = 0;
const char* attributedModule = nullptr;
std::atomic<std::size_t> processAllocations { 0 };

inline void countAllocation() noexcept
{
    // Only the number matters and no other data is published through it, so relaxed order is
    // enough.
    processAllocations.fetch_add (1, std::memory_order_relaxed);
    if (countingDepth > 0)
        allocationCount.count (attributedModule);
}

inline void countRelease (void* p) noexcept
{
    // Freeing null releases nothing, so it is not counted.
    if (p != nullptr && countingDepth > 0)
        ++deallocationCount;
}
} // namespace

#if defined(TESSARAVINE_SANITIZED)
bool ScopedAllocationCount::isAvailable() noexcept { return false; }
#elif defined(__GLIBC__)
bool ScopedAllocationCount::isAvailable() noexcept { return true; }

extern "C"
{
    // glibc's own entry points, needed because a replacement that called malloc would call itself.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        countAllocation();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        // One allocation whether the block grows, shrinks or stays in place; the old block's
        // release inside glibc is not counted.
        countAllocation();
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        countAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }

    void free (void* p)
    {
        countRelease (p);
        __libc_free (p);
    }
}
#else
 #error "The allocation counter needs glibc's allocator entry points"
#endif

void ScopedAllocationCount::attributeTo (const char* suffix) noexcept
{
    attributedModule = suffix;
}

std::size_t ScopedAllocationCount::allocationsInModule() const noexcept
{
    return allocationCount.inModule - startInModule;
}

// The totals are never reset, only remembered: with 5 on entry and 8 now, this scope reports 3,
// including what scopes nested in it saw.
ScopedAllocationCount::ScopedAllocationCount()
    : startAllocations (allocationCount.total), startDeallocations (deallocationCount),
      startInModule (allocationCount.inModule)
{
    ++countingDepth;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    --countingDepth;
}

std::size_t ScopedAllocationCount::allocations() const noexcept
{
    return allocationCount.total - startAllocations;
}

std::size_t ScopedAllocationCount::inProcess() noexcept
{
    return processAllocations.load (std::memory_order_relaxed);
}

std::size_t ScopedAllocationCount::deallocations() const noexcept
{
    return deallocationCount - startDeallocations;
}
