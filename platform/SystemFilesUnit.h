// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// A path from the UTF-8 text the program keeps names in; on Windows a plain
// std::string would go through the ANSI code page and lose "用户".
inline std::filesystem::path PathFromUtf8(const std::string& Text) {
    return std::filesystem::path(std::u8string(Text.begin(), Text.end()));
}

// Where renaming a new file over the old one would do harm, so the file is
// written in place instead: a hard link would be broken off, a file owned by
// someone else (after a run with sudo) would change owner, and a folder we
// may not write would refuse the rename of a file we may write.
bool MustWriteInPlace(const std::filesystem::path& File);

// Starts writing a stretch of an open file (a C runtime descriptor, as
// QFile::handle() gives) to the disk without waiting for it.
void StartWriteBack(int Descriptor, std::int64_t Offset, std::int64_t Length);
// Waits until what was written to the descriptor is on the disk.
bool SyncToDisk(int Descriptor);

// Makes File with Bytes in it, readable by this user alone, unless it is
// there already: two programs starting at once do not both make it.
enum class TPrivateFile { Made, AlreadyThere };
// Raises std::system_error, with the system's reason, when it cannot.
TPrivateFile MakePrivateFile(const std::filesystem::path& File, std::string_view Bytes);
