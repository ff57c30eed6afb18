// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// This machine's IPv4 addresses on the network (interfaces that are up, the
// loopback left out), as text: what another machine on the network, a
// phone, connects to when a server listens on every address.
std::vector<std::string> OwnNetworkAddresses();
