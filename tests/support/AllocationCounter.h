#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread while a ScopedAllocationCount is alive.
// The test binaries replace the global allocation functions to do this.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    std::size_t allocations() const noexcept;
    std::size_t deallocations() const noexcept;

private:
    std::size_t startAllocations, startDeallocations;
};
