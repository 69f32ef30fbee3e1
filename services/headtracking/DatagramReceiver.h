#pragma once

#include <cstddef>
#include <vector>

namespace tessaravine
{

// The head tracker's socket: datagrams on one port, on this computer's two loopbacks (127.0.0.1
// and ::1) or on every interface in both address families. JUCE's datagram socket speaks IPv4
// alone, and many systems resolve "localhost" to ::1, where a tracker told to send to localhost
// would reach nothing: this is the one class of ours on the platform's own sockets (POSIX, and
// Winsock on Windows). The port is this receiver's alone: no other program may bind it beside.
class DatagramReceiver
{
public:
    enum class Problem
    {
        none,
        inUse,      // another program holds the port
        notAllowed, // the system keeps it for its administrator (ports under 1024 on Linux)
        unknown,    // the system does not say
    };

    // Binds at once; a receiver that could not bind says why in problem() and receives nothing.
    DatagramReceiver (int port, bool everyInterface);
    ~DatagramReceiver();
    DatagramReceiver (const DatagramReceiver&) = delete;
    DatagramReceiver& operator= (const DatagramReceiver&) = delete;

    bool isOpen() const noexcept { return ! sockets.empty(); }
    Problem problem() const noexcept { return why; }

    // Waits up to timeoutMs for a datagram and reads one into buffer. The number of bytes read;
    // more than capacity for a datagram that does not fit (it is dropped), 0 when none came, -1
    // when the sockets fail.
    long receive (void* buffer, std::size_t capacity, int timeoutMs) noexcept;

private:
    using Handle = long long; // a file descriptor, or a Winsock SOCKET
    bool bindOne (int family, int port, bool everyInterface);
    void closeAll() noexcept;

    std::vector<Handle> sockets;
    Problem why = Problem::none;
};
} // namespace tessaravine
