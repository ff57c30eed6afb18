// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemFilesUnit.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// A missing path, or one that is not a regular file, gives false, so it is not written in place.
bool MustWriteInPlace(const std::filesystem::path& File) {
    struct stat Info {};
    if (::stat(File.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode))
        return false;
    // A second hard link, or an owner other than the effective user, calls for writing in place.
    if (Info.st_nlink > 1 || Info.st_uid != ::geteuid())
        return true;
    // An empty parent means the current folder; write in place only when the folder refuses
    // writing but the file itself allows it.
    return ::access(File.parent_path().empty() ? "." : File.parent_path().c_str(), W_OK) != 0 &&
           ::access(File.c_str(), W_OK) == 0;
}

void StartWriteBack(int Descriptor, std::int64_t Offset, std::int64_t Length) {
    ::sync_file_range(Descriptor, Offset, Length, SYNC_FILE_RANGE_WRITE);
}

bool SyncToDisk(int Descriptor) { return ::fsync(Descriptor) == 0; }

TPrivateFile MakePrivateFile(const std::filesystem::path& File, std::string_view Bytes) {
    // O_EXCL makes the open fail when the file exists, so of two programs starting at once only
    // one makes it; mode 0600 leaves it to the owner.
    const int Made = ::open(File.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (Made < 0) {
        if (errno == EEXIST)
            return TPrivateFile::AlreadyThere;
        throw std::system_error(errno, std::generic_category());
    }
    // A short write counts as failure, and errno is saved before close can change it.
    const bool Written = ::write(Made, Bytes.data(), Bytes.size()) == static_cast<ssize_t>(Bytes.size());
    const int Error = errno;
    ::close(Made);
    if (!Written) {
        ::unlink(File.c_str());
        throw std::system_error(Error, std::generic_category());
    }
    return TPrivateFile::Made;
}
