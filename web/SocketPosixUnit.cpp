// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SocketUnit.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

// inet_pton returns 1 only for a valid address and writes 4 bytes for IPv4 or 16 for IPv6.
bool NumericAddress(const std::string& Host, bool V6, unsigned char (&Bytes)[16]) {
    return inet_pton(V6 ? AF_INET6 : AF_INET, Host.c_str(), Bytes) == 1;
}

// Any family other than AF_INET6 is read as IPv4.
std::string PeerAddressText(const void* SocketAddress) {
    char Text[INET6_ADDRSTRLEN] = "?";
    const auto* Address = static_cast<const sockaddr*>(SocketAddress);
    if (Address == nullptr)
        return Text;
    if (Address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(Address)->sin6_addr, Text, sizeof Text);
    else
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(Address)->sin_addr, Text, sizeof Text);
    return Text;
}

TListeningSocket ListenOn(const std::string& Host, int Port, bool V6) {
    const int Socket = socket(V6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0)
        throw std::runtime_error(std::strerror(errno));
    const int On = 1, Off = 0;
    // SO_REUSEADDR lets a restarted server bind a port whose old connections are still in
    // TIME_WAIT.
    setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
    sockaddr_storage Where{};
    socklen_t Size = 0;
    if (V6) {
        auto& Six = reinterpret_cast<sockaddr_in6&>(Where);
        Six.sin6_family = AF_INET6;
        Six.sin6_port = htons(static_cast<std::uint16_t>(Port));
        inet_pton(AF_INET6, Host.c_str(), &Six.sin6_addr);
        // With V6ONLY off, the IPv6 socket also accepts IPv4 clients as mapped addresses.
        setsockopt(Socket, IPPROTO_IPV6, IPV6_V6ONLY, &Off, sizeof Off);
        Size = sizeof Six;
    } else {
        auto& Four = reinterpret_cast<sockaddr_in&>(Where);
        Four.sin_family = AF_INET;
        Four.sin_port = htons(static_cast<std::uint16_t>(Port));
        inet_pton(AF_INET, Host.c_str(), &Four.sin_addr);
        Size = sizeof Four;
    }
    if (bind(Socket, reinterpret_cast<sockaddr*>(&Where), Size) != 0 || listen(Socket, 64) != 0) {
        // errno is saved first because close may change it.
        const int Error = errno;
        close(Socket);
        throw std::runtime_error(Error == EADDRINUSE ? "the port is taken (another program serves it)"
                                                     : std::string(std::strerror(Error)));
    }
    // Reads the bound address back, so a request for port 0 returns the port the system chose.
    getsockname(Socket, reinterpret_cast<sockaddr*>(&Where), &Size);
    const int Bound =
        ntohs(V6 ? reinterpret_cast<sockaddr_in6&>(Where).sin6_port : reinterpret_cast<sockaddr_in&>(Where).sin_port);
    return {Socket, Bound};
}

// The value must be one that ListenOn returned.
void CloseSocket(std::intptr_t Socket) { close(static_cast<int>(Socket)); }
