#pragma once

// What a head tracker says over OSC, read straight from the datagram's bytes: no allocation, no
// exception, nothing kept between datagrams, so a flood or a hostile sender costs only the time
// to look at each packet.
//
// Understood, alone or in bundles (nested up to 8 deep), each also under the /SceneRotator/ prefix:
//   /ypr yaw pitch roll          degrees
//   /yaw yaw                     degrees
//   /quaternion w x y z          x to the front, y to the left, z up (also /quaternions)
//   /tessaravine/recentre        the present head direction becomes straight ahead
// Arguments may be 32-bit floats, 64-bit doubles or 32-bit ints; arguments beyond those used are
// ignored. A yaw is positive to the left (anticlockwise seen from above), as a turn about z up is
// in that frame. Anything else, malformed, non-finite or too large is ignored.

#include <cstddef>

namespace tessaravine
{

struct HeadTrackerListener
{
    virtual ~HeadTrackerListener() = default;
    // Degrees in [-180, 180], finite.
    virtual void headYawReceived (float degreesLeft) = 0;
    virtual void recentreRequested() = 0;
};

// Calls the listener once per message understood, in the order the datagram holds them. Returns
// how many there were.
int readHeadTrackerDatagram (const void* data, std::size_t size, HeadTrackerListener& listener) noexcept;

// No head tracker sends more in one datagram: anything larger is not for us.
constexpr std::size_t largestHeadTrackerDatagram = 8192;
} // namespace tessaravine
