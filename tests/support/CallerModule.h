#pragma once

// Whether the calling thread's stack passes through code of a loaded module whose file name ends
// with the given text: used to tell the plug-in module's allocations and locks from the host's.
bool stackPassesThroughModule (const char* fileNameSuffix) noexcept;
