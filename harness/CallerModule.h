#pragma once

#include <cstddef>

// Whether the calling thread's stack passes through code of a loaded module whose file name ends
// with the given text: used to tell the plug-in module's allocations and locks from the host's.
bool stackPassesThroughModule (const char* fileNameSuffix) noexcept;

// One kind of event counted on the calling thread: all of them, and those with the named
// module's code on the stack. Events the unwinding itself causes (it allocates and locks) are
// not counted, whichever counter they would reach.
struct AttributedCount
{
    std::size_t total = 0;
    std::size_t inModule = 0;

    void count (const char* moduleFileNameSuffix) noexcept;
};
