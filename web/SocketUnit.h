// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// The few socket calls the dashboard makes itself, over BSD sockets
// (SocketPosixUnit.cpp) or Winsock (SocketWin32Unit.cpp). The server makes
// its own listening socket so that a port that is taken is named as such.

// The numeric address's 4 or 16 bytes; false when Host is not one.
bool NumericAddress(const std::string& Host, bool V6, unsigned char (&Bytes)[16]);

// A peer's address (a struct sockaddr) as text; "?" for none.
std::string PeerAddressText(const void* SocketAddress);

// A TCP socket listening on Host:Port (0: the system chooses), given as the
// value libmicrohttpd's MHD_socket holds. Raises std::runtime_error with
// the system's reason, or "the port is taken (another program serves it)".
struct TListeningSocket {
    std::intptr_t Socket = -1;
    int Port = 0;
};
TListeningSocket ListenOn(const std::string& Host, int Port, bool V6);
void CloseSocket(std::intptr_t Socket);
