#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread while a ScopedAllocationCount is alive.
// The test binaries replace the global allocation functions to do this.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    // False in sanitizer builds, whose allocator cannot be interposed: counts then stay 0.
    static bool isAvailable() noexcept;

    std::size_t allocations() const noexcept;

    // Every allocation by every thread since the process started, counted or not.
    static std::size_t inProcess() noexcept;

    // Of those, the ones made with the named module's code on the stack (see CallerModule.h);
    // counted only when a module was named.
    static void attributeTo (const char* moduleFileNameSuffix) noexcept;
    std::size_t allocationsInModule() const noexcept;
    std::size_t deallocations() const noexcept;

private:
    std::size_t startAllocations, startDeallocations, startInModule;
};
