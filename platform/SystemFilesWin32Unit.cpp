// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemFilesUnit.h"
#include "Win32TextUnit.h"

#include <io.h>
#include <system_error>
#include <windows.h>

namespace {

std::system_error Win32Error(DWORD Code) { return {static_cast<int>(Code), Win32ErrorCategory()}; }

HANDLE HandleOf(int Descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(Descriptor)); }

} // namespace

// A hard-linked file would lose its other names to a replacing rename; a
// read-only folder refuses the rename of a file it holds.
bool MustWriteInPlace(const std::filesystem::path& File) {
    HANDLE Handle =
        CreateFileW(File.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION Info{};
    const bool Linked = GetFileInformationByHandle(Handle, &Info) && Info.nNumberOfLinks > 1;
    CloseHandle(Handle);
    return Linked;
}

// Windows writes a file's cache back on its own schedule; there is no call
// to start a stretch early without waiting for it.
void StartWriteBack(int, std::int64_t, std::int64_t) {}

bool SyncToDisk(int Descriptor) {
    const HANDLE Handle = HandleOf(Descriptor);
    return Handle != INVALID_HANDLE_VALUE && FlushFileBuffers(Handle);
}

// A file made in the user's own folders inherits an access list that lets
// only the user (and the administrators) in.
TPrivateFile MakePrivateFile(const std::filesystem::path& File, std::string_view Bytes) {
    HANDLE Handle = CreateFileW(File.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle == INVALID_HANDLE_VALUE) {
        const DWORD Error = GetLastError();
        if (Error == ERROR_FILE_EXISTS || Error == ERROR_ALREADY_EXISTS)
            return TPrivateFile::AlreadyThere;
        throw Win32Error(Error);
    }
    DWORD Written = 0;
    const bool Whole = WriteFile(Handle, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Written, nullptr) &&
                       Written == Bytes.size() && FlushFileBuffers(Handle);
    const DWORD Error = GetLastError();
    CloseHandle(Handle);
    if (!Whole) {
        DeleteFileW(File.c_str());
        throw Win32Error(Error);
    }
    return TPrivateFile::Made;
}
