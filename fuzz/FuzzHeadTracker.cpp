// libFuzzer target: anyone who can reach the port may send any datagram.
#include "services/headtracking/HeadTrackerMessages.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace tessaravine;

namespace
{
// Whatever is understood is a finite yaw within a turn.
struct Checked : HeadTrackerListener
{
    void headYawReceived (float degrees) override
    {
        if (! std::isfinite (degrees) || degrees < -180.0f || degrees > 180.0f)
            std::abort();
    }
    void recentreRequested() override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Checked listener;
    readHeadTrackerDatagram (data, size, listener);
    return 0;
}
