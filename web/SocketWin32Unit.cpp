// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SocketUnit.h"
#include "Win32TextUnit.h"

#include <stdexcept>
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

namespace {

// libmicrohttpd starts Winsock when it is loaded; this is for a socket
// made before its first daemon, and costs only a count when it has.
class TWinsock {
  public:
    // Asks for Winsock 2.2; Started records whether the start succeeded, so that only a successful
    // start is undone.
    TWinsock() {
        WSADATA Data{};
        Started = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
    }
    // Each successful WSAStartup needs its own WSACleanup to keep Winsock's count balanced.
    ~TWinsock() {
        if (Started)
            WSACleanup();
    }
    TWinsock(const TWinsock&) = delete;
    TWinsock& operator=(const TWinsock&) = delete;

  private:
    bool Started = false;
};

} // namespace

bool NumericAddress(const std::string& Host, bool V6, unsigned char (&Bytes)[16]) {
    // Winsock stays started only for this call.
    const TWinsock Sockets;
    return inet_pton(V6 ? AF_INET6 : AF_INET, Host.c_str(), Bytes) == 1;
}

// Any family other than AF_INET6 is read as IPv4; a null address gives "?".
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

// SO_EXCLUSIVEADDRUSE: on Windows SO_REUSEADDR would let another program
// take the same port from under us.
TListeningSocket ListenOn(const std::string& Host, int Port, bool V6) {
    // Kept started for the whole function, including bind and getsockname.
    const TWinsock Sockets;
    // WSA_FLAG_NO_HANDLE_INHERIT keeps child processes from inheriting the socket, like
    // SOCK_CLOEXEC on POSIX.
    const SOCKET Socket = WSASocketW(V6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (Socket == INVALID_SOCKET)
        throw std::runtime_error(Win32ErrorText(static_cast<unsigned long>(WSAGetLastError())));
    const int On = 1, Off = 0;
    setsockopt(Socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&On), sizeof On);
    sockaddr_storage Where{};
    int Size = 0;
    if (V6) {
        auto& Six = reinterpret_cast<sockaddr_in6&>(Where);
        Six.sin6_family = AF_INET6;
        Six.sin6_port = htons(static_cast<u_short>(Port));
        inet_pton(AF_INET6, Host.c_str(), &Six.sin6_addr);
        // With V6ONLY off, the IPv6 socket also accepts IPv4 clients.
        setsockopt(Socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&Off), sizeof Off);
        Size = sizeof Six;
    } else {
        auto& Four = reinterpret_cast<sockaddr_in&>(Where);
        Four.sin_family = AF_INET;
        Four.sin_port = htons(static_cast<u_short>(Port));
        inet_pton(AF_INET, Host.c_str(), &Four.sin_addr);
        Size = sizeof Four;
    }
    if (bind(Socket, reinterpret_cast<sockaddr*>(&Where), Size) != 0 || listen(Socket, 64) != 0) {
        // The error code is read before closesocket, which may replace it.
        const int Error = WSAGetLastError();
        closesocket(Socket);
        // Both WSAEADDRINUSE and WSAEACCES are reported as the port being taken, because a port
        // held exclusively by another socket can fail with either.
        throw std::runtime_error(Error == WSAEADDRINUSE || Error == WSAEACCES
                                     ? "the port is taken (another program serves it)"
                                     : Win32ErrorText(static_cast<unsigned long>(Error)));
    }
    // Reads the actual port back, so a request for port 0 returns the one the system chose.
    getsockname(Socket, reinterpret_cast<sockaddr*>(&Where), &Size);
    const int Bound =
        ntohs(V6 ? reinterpret_cast<sockaddr_in6&>(Where).sin6_port : reinterpret_cast<sockaddr_in&>(Where).sin_port);
    // SOCKET is widened to intptr_t, the type TListeningSocket uses to hold the MHD_socket value.
    return {static_cast<std::intptr_t>(Socket), Bound};
}

// Casts back to SOCKET, the reverse of the cast in ListenOn.
void CloseSocket(std::intptr_t Socket) { closesocket(static_cast<SOCKET>(Socket)); }
