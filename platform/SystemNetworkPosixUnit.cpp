// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemNetworkUnit.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>

std::vector<std::string> OwnNetworkAddresses() {
    std::vector<std::string> Found;
    ifaddrs* List = nullptr;
    if (getifaddrs(&List) != 0)
        return Found;
    // The list is freed with freeifaddrs on every way out, the early returns included.
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> Owned(List, &freeifaddrs);
    for (const ifaddrs* Each = List; Each != nullptr; Each = Each->ifa_next) {
        // Only IPv4 entries of interfaces that are up and not loopback pass; an entry with no
        // address is skipped.
        if (Each->ifa_addr == nullptr || Each->ifa_addr->sa_family != AF_INET || (Each->ifa_flags & IFF_UP) == 0 ||
            (Each->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        char Text[INET_ADDRSTRLEN];
        const auto* Address = reinterpret_cast<const sockaddr_in*>(Each->ifa_addr);
        // An address that cannot be turned into text is left out, not reported.
        if (inet_ntop(AF_INET, &Address->sin_addr, Text, sizeof Text) != nullptr)
            Found.emplace_back(Text);
    }
    return Found;
}
