// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemRandomUnit.h"
#include "Win32TextUnit.h"

#include <system_error>
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

std::string SystemRandomBytes(std::size_t Count) {
    std::string Bytes(Count, '\0');
    // With no algorithm handle, BCRYPT_USE_SYSTEM_PREFERRED_RNG draws from the system's preferred
    // generator.
    const NTSTATUS Status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(Bytes.data()),
                                            static_cast<ULONG>(Bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A negative NTSTATUS is a failure; its code is raised through the Win32 error category.
    if (Status < 0)
        throw std::system_error(static_cast<int>(Status), Win32ErrorCategory());
    return Bytes;
}
