// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemRandomUnit.h"

#include <cerrno>
#include <sys/random.h>
#include <system_error>

std::string SystemRandomBytes(std::size_t Count) {
    std::string Bytes(Count, '\0');
    std::size_t Got = 0;
    // getrandom may fill fewer bytes than asked or be interrupted, so the loop carries on from
    // Got, retrying on EINTR; a Count of 0 returns an empty string.
    while (Got < Bytes.size()) {
        const ssize_t Read = getrandom(Bytes.data() + Got, Bytes.size() - Got, 0);
        if (Read < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category());
        Got += Read > 0 ? static_cast<std::size_t>(Read) : 0;
    }
    return Bytes;
}
