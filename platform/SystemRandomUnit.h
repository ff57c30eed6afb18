// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

// Count bytes from the system's cryptographic random source; raises
// std::system_error, with the system's reason, when it has none to give.
std::string SystemRandomBytes(std::size_t Count);
