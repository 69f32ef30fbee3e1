/*
 * Parses one OSC datagram in place and reports each head yaw or recentre request in it to a
 * listener. readHeadTrackerDatagram() checks the size and hands the bytes to readElement(), which
 * sends them to readMessage() or to readBundle(), and the latter calls readElement() again for
 * each element. The bytes are consumed through a Reader that is passed by value, so a nested parse
 * cannot move its caller's position. A message reaches the listener only after all the arguments
 * it needs have been read and checked; a bad one counts as 0.
 */
#include "HeadTrackerMessages.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tessaravine
{

namespace
{
constexpr int deepestBundle = 8;
constexpr double degreesPerRadian = 57.295779513082320876798;

// Bytes still to read; every read checks the bounds first.
struct Reader
{
    const unsigned char* at;
    std::size_t left;

    // Compares the count with what is left instead of computing an end pointer, so a huge count
    // from the datagram cannot overflow. On failure the reader stays where it was.
    bool take (std::size_t count, const unsigned char*& start) noexcept
    {
        if (count > left)
            return false;
        start = at;
        at += count;
        left -= count;
        return true;
    }

    // An OSC string: its bytes up to a zero, padded with zeros to a multiple of four.
    bool string (const char*& text, std::size_t& length) noexcept
    {
        const auto* end = static_cast<const unsigned char*> (std::memchr (at, 0, left));
        if (end == nullptr)
            return false;
        length = static_cast<std::size_t> (end - at);
        // The padded size includes at least one zero: a length of 3 takes 4 bytes, and "/yaw" with
        // its length of 4 takes 8.
        const auto padded = (length + 4) & ~std::size_t { 3 };
        const unsigned char* start = nullptr;
        if (! take (padded, start))
            return false;
        text = reinterpret_cast<const char*> (start);
        return true;
    }

    // Puts the value together from its most significant byte, whatever the machine's own byte
    // order: 00 00 23 28 becomes 9000. `bytes` may be 8 at most, or the first ones would be
    // shifted out.
    bool bigEndian (std::size_t bytes, std::uint64_t& value) noexcept
    {
        const unsigned char* start = nullptr;
        if (! take (bytes, start))
            return false;
        value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value = (value << 8) | start[i];
        return true;
    }
};

// One numeric argument of type tag f, d or i, as a double.
bool readNumber (Reader& arguments, char tag, double& value) noexcept
{
    std::uint64_t bits = 0;
    switch (tag)
    {
        case 'f':
        {
            if (! arguments.bigEndian (4, bits))
                return false;
            const auto narrow = static_cast<std::uint32_t> (bits);
            float f;
            // The bits are copied, not converted: the integer holds the float's own IEEE pattern.
            std::memcpy (&f, &narrow, sizeof f);
            value = f;
            return true;
        }
        case 'd':
        {
            if (! arguments.bigEndian (8, bits))
                return false;
            std::memcpy (&value, &bits, sizeof value);
            return true;
        }
        case 'i':
        {
            if (! arguments.bigEndian (4, bits))
                return false;
            // Through 32 bits first, to get the sign back: FF FF FF FF is 4294967295 in `bits` and
            // -1 here.
            value = static_cast<std::int32_t> (static_cast<std::uint32_t> (bits));
            return true;
        }
        default:
            // The size of an argument with another tag is not known here, so nothing after it
            // could be located; the message is dropped.
            return false;
    }
}

enum class Meaning
{
    none,
    yawPitchRoll,
    yaw,
    quaternion,
    recentre
};

bool equals (const char* text, std::size_t length, const char* literal) noexcept
{
    return std::strlen (literal) == length && std::memcmp (text, literal, length) == 0;
}

Meaning meaningOf (const char* address, std::size_t length) noexcept
{
    if (equals (address, length, "/tessaravine/recentre"))
        return Meaning::recentre;

    constexpr char prefix[] = "/SceneRotator";
    constexpr std::size_t prefixLength = sizeof prefix - 1;
    // "/SceneRotator/ypr" has 17 characters; without the 13 of the prefix, "/ypr" remains. The
    // slash stays part of what is compared, so "/SceneRotatorypr" means nothing.
    if (length > prefixLength && std::memcmp (address, prefix, prefixLength) == 0)
    {
        address += prefixLength;
        length -= prefixLength;
    }
    if (equals (address, length, "/ypr"))
        return Meaning::yawPitchRoll;
    if (equals (address, length, "/yaw"))
        return Meaning::yaw;
    if (equals (address, length, "/quaternion") || equals (address, length, "/quaternions"))
        return Meaning::quaternion;
    return Meaning::none;
}

int argumentsNeeded (Meaning meaning) noexcept
{
    switch (meaning)
    {
        // Only the yaw is used, but the pitch and roll must be present and finite too, or the
        // message is ignored.
        case Meaning::yawPitchRoll: return 3;
        case Meaning::yaw: return 1;
        case Meaning::quaternion: return 4;
        case Meaning::recentre:
        case Meaning::none: break;
    }
    return 0;
}

// The turn about z (up) of the rotation w, x, y, z, in degrees. Written for any length, so a
// quaternion a tracker did not quite normalise still gives its yaw; one of no length gives none.
bool yawOfQuaternion (const double q[4], double& degrees) noexcept
{
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    // Sine and cosine both carry the squared length as a factor, which atan2 cancels. For w = z =
    // 1 and x = y = 0 they are 2 and 0, which gives 90 degrees, the same as for the normalised
    // quaternion.
    const double sine = 2.0 * (w * z + x * y);
    const double cosine = w * w + x * x - y * y - z * z;
    const double lengthSquared = w * w + x * x + y * y + z * z;
    // Written as a negated "greater than" so that NaN fails as well; the second test catches
    // squares that overflowed to infinity.
    if (! (lengthSquared > 1.0e-12) || ! std::isfinite (lengthSquared))
        return false;
    degrees = std::atan2 (sine, cosine) * degreesPerRadian;
    return true;
}

float wrappedDegrees (double degrees) noexcept
{
    // remainder() gives -180 to 180, so 190 becomes -170. The two ends are one direction, and -180
    // is turned into 180 to report it in one way.
    auto wrapped = std::remainder (degrees, 360.0);
    if (wrapped <= -180.0)
        wrapped += 360.0;
    return static_cast<float> (wrapped);
}

int readMessage (Reader message, HeadTrackerListener& listener) noexcept
{
    const char* address = nullptr;
    std::size_t addressLength = 0;
    if (! message.string (address, addressLength))
        return 0;

    const auto meaning = meaningOf (address, addressLength);
    if (meaning == Meaning::none)
        return 0;

    // Type tags; a message without them has no arguments.
    const char* tags = ",";
    // The tag count includes the comma: ",fff" counts 4 and stands for three arguments.
    std::size_t tagCount = 1;
    if (message.left > 0 && ! message.string (tags, tagCount))
        return 0;
    if (tagCount == 0 || tags[0] != ',')
        return 0;

    if (meaning == Meaning::recentre)
    {
        listener.recentreRequested();
        return 1;
    }

    const int needed = argumentsNeeded (meaning);
    if (static_cast<int> (tagCount) - 1 < needed)
        return 0;

    double values[4] {};
    for (int i = 0; i < needed; ++i)
        if (! readNumber (message, tags[i + 1], values[i]) || ! std::isfinite (values[i]))
            return 0;

    double degrees = values[0];
    if (meaning == Meaning::quaternion && ! yawOfQuaternion (values, degrees))
        return 0;
    if (! std::isfinite (degrees))
        return 0;

    listener.headYawReceived (wrappedDegrees (degrees));
    return 1;
}

// Declared ahead because bundles and elements call each other.
int readElement (Reader element, HeadTrackerListener& listener, int depth) noexcept;

int readBundle (Reader bundle, HeadTrackerListener& listener, int depth) noexcept
{
    const unsigned char* skipped = nullptr;
    // The datagram itself is at depth 0, so depths 0 to 7 are read. The limit bounds the
    // recursion, however deeply a sender nests its bundles.
    if (depth >= deepestBundle || ! bundle.take (8 + 8, skipped)) // "#bundle\0" and the time tag
        return 0;

    int understood = 0;
    while (bundle.left > 0)
    {
        std::uint64_t size = 0;
        const unsigned char* start = nullptr;
        // After a bad size the start of the next element is unknown, so reading stops. What was
        // understood before it has already reached the listener and still counts.
        if (! bundle.bigEndian (4, size) || size == 0 || size % 4 != 0 || ! bundle.take (size, start))
            break; // the rest is not elements
        understood += readElement ({ start, static_cast<std::size_t> (size) }, listener, depth + 1);
    }
    return understood;
}

int readElement (Reader element, HeadTrackerListener& listener, int depth) noexcept
{
    constexpr char bundleTag[] = "#bundle"; // with its zero: eight bytes
    if (element.left >= sizeof bundleTag && std::memcmp (element.at, bundleTag, sizeof bundleTag) == 0)
        return readBundle (element, listener, depth);
    if (element.left > 0 && element.at[0] == '/')
        return readMessage (element, listener);
    return 0;
}
} // namespace

int readHeadTrackerDatagram (const void* data, std::size_t size, HeadTrackerListener& listener) noexcept
{
    // OSC pads everything to four bytes, so any other size cannot be a whole packet.
    if (data == nullptr || size == 0 || size > largestHeadTrackerDatagram || size % 4 != 0)
        return 0;
    return readElement ({ static_cast<const unsigned char*> (data), size }, listener, 0);
}
} // namespace tessaravine
