// libFuzzer target: a product feed from a broken or hostile server.
#include "editor/UpdateCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
    if (const auto latest = latestVersionInFeed (text))
        (void) isNewer (parseVersion (*latest), parseVersion ("1.0.0"));
    (void) parseVersion (text);
    (void) MakerSite::isUsableAddress (text);
    return 0;
}
