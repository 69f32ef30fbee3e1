#include "DatagramReceiver.h"

#include <cstring>

#ifdef _WIN32
 #include <winsock2.h>
 #include <ws2tcpip.h>
#else
 #include <arpa/inet.h>
 #include <cerrno>
 #include <netinet/in.h>
 #include <poll.h>
 #include <sys/socket.h>
 #include <unistd.h>
#endif

namespace tessaravine
{
namespace
{
#ifdef _WIN32
using Native = SOCKET;
constexpr Native invalidSocket = INVALID_SOCKET;
int lastError() { return WSAGetLastError(); }
void closeNative (Native s) { closesocket (s); }
bool isInUse (int e) { return e == WSAEADDRINUSE; }
bool isNotAllowed (int e) { return e == WSAEACCES; }
bool familyIsMissing (int e) { return e == WSAEAFNOSUPPORT || e == WSAEADDRNOTAVAIL || e == WSAEPROTONOSUPPORT; }
using PollEntry = WSAPOLLFD;
int pollSockets (PollEntry* entries, size_t count, int timeoutMs) { return WSAPoll (entries, static_cast<ULONG> (count), timeoutMs); }

// Winsock is started once per user of it; each receiver is one.
struct Winsock
{
    Winsock() { WSADATA data; started = WSAStartup (MAKEWORD (2, 2), &data) == 0; }
    ~Winsock() { if (started) WSACleanup(); }
    bool started = false;
};
#else
using Native = int;
constexpr Native invalidSocket = -1;
int lastError() { return errno; }
void closeNative (Native s) { ::close (s); }
bool isInUse (int e) { return e == EADDRINUSE; }
bool isNotAllowed (int e) { return e == EACCES || e == EPERM; }
bool familyIsMissing (int e) { return e == EAFNOSUPPORT || e == EADDRNOTAVAIL || e == EPROTONOSUPPORT; }
using PollEntry = pollfd;
int pollSockets (PollEntry* entries, size_t count, int timeoutMs) { return ::poll (entries, static_cast<nfds_t> (count), timeoutMs); }
#endif

Native nativeOf (long long handle) { return static_cast<Native> (handle); }
} // namespace

DatagramReceiver::DatagramReceiver (int port, bool everyInterface)
{
#ifdef _WIN32
    static Winsock winsock;
    if (! winsock.started)
    {
        why = Problem::unknown;
        return;
    }
#endif
    // IPv4 must open; IPv6 joins it where the system has it (some have no ::1).
    if (! bindOne (AF_INET, port, everyInterface))
    {
        closeAll();
        return;
    }
    if (! bindOne (AF_INET6, port, everyInterface) && why != Problem::none)
        closeAll();
}

DatagramReceiver::~DatagramReceiver()
{
    closeAll();
}

void DatagramReceiver::closeAll() noexcept
{
    for (const auto s : sockets)
        closeNative (nativeOf (s));
    sockets.clear();
}

// False with `why` set when the family's socket could not be bound; false with `why` left at none
// when the system has no such family (for IPv6, which is then left out).
bool DatagramReceiver::bindOne (int family, int port, bool everyInterface)
{
    why = Problem::none;
    const auto s = ::socket (family, SOCK_DGRAM, 0);
    if (s == invalidSocket)
    {
        if (! familyIsMissing (lastError()))
            why = Problem::unknown;
        return false;
    }

    int on = 1;
#ifdef _WIN32
    // Windows lets a second program bind a port beside the first unless it is exclusive.
    setsockopt (s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*> (&on), sizeof on);
#endif
    sockaddr_storage address {};
    socklen_t length = 0;
    if (family == AF_INET)
    {
        auto& v4 = reinterpret_cast<sockaddr_in&> (address);
        v4.sin_family = AF_INET;
        v4.sin_port = htons (static_cast<unsigned short> (port));
        v4.sin_addr.s_addr = htonl (everyInterface ? INADDR_ANY : INADDR_LOOPBACK);
        length = sizeof v4;
    }
    else
    {
        // IPv6 alone on this socket: IPv4 has its own, so either family's bind is told apart.
        setsockopt (s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*> (&on), sizeof on);
        auto& v6 = reinterpret_cast<sockaddr_in6&> (address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons (static_cast<unsigned short> (port));
        v6.sin6_addr = everyInterface ? in6addr_any : in6addr_loopback;
        length = sizeof v6;
    }

    if (::bind (s, reinterpret_cast<const sockaddr*> (&address), length) != 0)
    {
        const auto error = lastError();
        closeNative (s);
        if (family == AF_INET6 && familyIsMissing (error))
            return false;
        why = isInUse (error) ? Problem::inUse : isNotAllowed (error) ? Problem::notAllowed : Problem::unknown;
        return false;
    }
    sockets.push_back (static_cast<Handle> (s));
    return true;
}

long DatagramReceiver::receive (void* buffer, std::size_t capacity, int timeoutMs) noexcept
{
    if (sockets.empty())
        return -1;
    PollEntry entries[2] {};
    const auto count = sockets.size() < 2 ? sockets.size() : std::size_t (2);
    for (std::size_t i = 0; i < count; ++i)
    {
        entries[i].fd = nativeOf (sockets[i]);
        entries[i].events = POLLIN;
    }
    const auto ready = pollSockets (entries, count, timeoutMs);
    if (ready < 0)
        return -1;
    for (std::size_t i = 0; i < count; ++i)
    {
        if ((entries[i].revents & (POLLIN | POLLERR)) == 0)
            continue;
#ifdef _WIN32
        const auto bytes = ::recv (entries[i].fd, static_cast<char*> (buffer), static_cast<int> (capacity), 0);
        if (bytes < 0)
            return WSAGetLastError() == WSAEMSGSIZE ? static_cast<long> (capacity) + 1 : 0;
#else
        // MSG_TRUNC: the datagram's whole length, so one that did not fit is known.
        const auto bytes = ::recv (entries[i].fd, buffer, capacity, MSG_DONTWAIT | MSG_TRUNC);
        if (bytes < 0)
            return 0;
#endif
        return static_cast<long> (bytes);
    }
    return 0;
}
} // namespace tessaravine
