/*
 * Walks the calling thread's stack and looks up which loaded file each frame belongs to, to tell
 * whether a named module took part in an event. A flag for each thread keeps events raised by the
 * walk itself out of the totals.
 */
#include "CallerModule.h"

#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>

namespace
{
thread_local bool unwinding = false;

// backtrace() loads its unwinder on first use, which allocates: do that before anything counts.
const bool unwinderLoaded = [] {
    void* frames[4];
    return backtrace (frames, 4) > 0;
}();
} // namespace

bool stackPassesThroughModule (const char* suffix) noexcept
{
    (void) unwinderLoaded;
    void* frames[48];
    const int depth = backtrace (frames, 48);
    const auto suffixLength = std::strlen (suffix);
    for (int i = 0; i < depth; ++i)
    {
        Dl_info info {};
        if (dladdr (frames[i], &info) != 0 && info.dli_fname != nullptr)
        {
            const auto length = std::strlen (info.dli_fname);
            // Compares the tail only, so "/a/b/Plug.so" matches "Plug.so" whatever its folder.
            if (length >= suffixLength && std::strcmp (info.dli_fname + length - suffixLength, suffix) == 0)
                return true;
        }
    }
    return false;
}

void AttributedCount::count (const char* suffix) noexcept
{
    if (unwinding)
        return;
    ++total;
    if (suffix == nullptr)
        return;
    unwinding = true;
    if (stackPassesThroughModule (suffix))
        ++inModule;
    unwinding = false;
}
