// libFuzzer target: a product feed from a broken or hostile server.
#include "services/update/UpdateCheck.h"

#include <cstdint>

using namespace tessaravine;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // As the update check does: only text that is valid UTF-8 goes any further.
    const auto text = feedText (data, size);
    if (! text)
        return 0;
    if (const auto latest = latestVersionInFeed (*text))
        (void) isNewer (parseVersion (*latest), parseVersion ("1.0.0"));
    (void) parseVersion (*text);
    (void) MakerSite::isUsableAddress (*text);
    return 0;
}
