// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemNetworkUnit.h"

// Winsock before iphlpapi, which brings windows.h: the order matters.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

std::vector<std::string> OwnNetworkAddresses() {
    std::vector<std::string> Found;
    // Starts with 16 KiB; on ERROR_BUFFER_OVERFLOW the call sets Size to the length it needs, and
    // the loop resizes the buffer and asks again, three tries at most.
    ULONG Size = 16 * 1024;
    std::vector<unsigned char> Buffer;
    ULONG Result = ERROR_BUFFER_OVERFLOW;
    for (int Tries = 0; Tries < 3 && Result == ERROR_BUFFER_OVERFLOW; ++Tries) {
        Buffer.resize(Size);
        Result =
            GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                 nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Buffer.data()), &Size);
    }
    // Any other failure, or an overflow still left after the third try, gives an empty list.
    if (Result != NO_ERROR)
        return Found;
    for (auto* Adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Buffer.data()); Adapter != nullptr;
         Adapter = Adapter->Next) {
        // Adapters that are not operationally up, and the software loopback, are skipped.
        if (Adapter->OperStatus != IfOperStatusUp || Adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            continue;
        // Every unicast address of an adapter is taken; since AF_INET was asked for, each is IPv4,
        // so the sockaddr_in cast holds.
        for (auto* Unicast = Adapter->FirstUnicastAddress; Unicast != nullptr; Unicast = Unicast->Next) {
            char Text[INET_ADDRSTRLEN];
            const auto* Address = reinterpret_cast<const sockaddr_in*>(Unicast->Address.lpSockaddr);
            if (inet_ntop(AF_INET, &Address->sin_addr, Text, sizeof Text) != nullptr)
                Found.emplace_back(Text);
        }
    }
    return Found;
}
