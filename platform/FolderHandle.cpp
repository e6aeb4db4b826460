// SPDX-License-Identifier: MIT
#include "platform/FolderHandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace pw {

namespace {

// Works on folders and files through open descriptors, so relative names keep resolving against
// the same folder even if its path is renamed or replaced meanwhile. Both handle classes own one
// descriptor, with -1 for none, and a move leaves -1 behind so that it is closed only once.
// Entries are examined and opened without following a link in the last part of the name. Bounded
// reads pass their descriptor to the shared reader, which closes it.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A false result leaves st without usable data, so callers test it before they look at the mode.
bool StatEntry(int fd, const std::string& name, struct stat& st) {
    return fd >= 0 && !name.empty() && ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far would leak without this close. The self check above keeps a
        // handle from closing the one it goes on holding.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
}

// Links are followed here, even in the last part of the path, unlike in OpenSub, where O_NOFOLLOW
// refuses one.
FolderHandle FolderHandle::Open(const std::string& path) {
    if (path.empty()) return {};
    return FolderHandle(::open(path.c_str(), kFolderFlags));
}

FolderHandle FolderHandle::OpenSub(const std::string& name) const {
    if (fd_ < 0 || name.empty()) return {};
    return FolderHandle(::openat(fd_, name.c_str(), kFolderFlags | O_NOFOLLOW));
}

bool FolderHandle::CreateSub(const std::string& name, mode_t mode) const {
    return fd_ >= 0 && ::mkdirat(fd_, name.c_str(), mode) == 0;
}

bool FolderHandle::RemoveSub(const std::string& name) const {
    // AT_REMOVEDIR gives this the rules of rmdir, so a folder that still has entries is not
    // removed.
    return fd_ >= 0 && ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
}

// Others may read the folder but not change it: with the right owner, mode 0755 passes and 0775
// does not.
bool FolderHandle::IsPrivateToUser() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool FolderHandle::IsUsersOwnWithMode(mode_t mode) const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == mode;
}

// Does not wait: false also means that the lock is held elsewhere. A flock lock belongs to the
// open descriptor, so it lasts until this handle closes, and a second open of the same folder
// conflicts with it even within one process.
bool FolderHandle::TryLock() const {
    if (fd_ < 0) return false;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

std::optional<ObjectId> FolderHandle::Id() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    return ObjectId{st.st_dev, st.st_ino};
}

// For a link this identifies the link itself, not its target.
std::optional<ObjectId> FolderHandle::EntryId(const std::string& name) const {
    struct stat st {};
    if (!StatEntry(fd_, name, st)) return std::nullopt;
    return ObjectId{st.st_dev, st.st_ino};
}

EntryStatus FolderHandle::Status(const std::string& name) const {
    EntryStatus status;
    struct stat st {};
    if (!StatEntry(fd_, name, st)) return status;
    status.exists = true;
    status.directory = S_ISDIR(st.st_mode);
    status.regular = S_ISREG(st.st_mode);
    status.link = S_ISLNK(st.st_mode);
    status.ownerWrite = (st.st_mode & S_IWUSR) != 0;
    return status;
}

std::optional<std::vector<FolderEntry>> FolderHandle::List() const {
    if (fd_ < 0) return std::nullopt;
    // A fresh open of "." has a reading position of its own, so the folder can be listed again.
    const int listFd = ::openat(fd_, ".", kFolderFlags);
    if (listFd < 0) return std::nullopt;
    // On success the stream owns listFd and closedir closes it; on failure it is still ours to
    // close.
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool directory = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) directory = Status(name).directory;
        entries.push_back({name, directory});
    }
    ::closedir(dir);
    SortFolderEntries(entries);
    return entries;
}

// Adds the one bit and keeps the rest: 0444 becomes 0644. The mask 07777 strips the file type bits
// from st_mode.
bool FolderHandle::AddOwnerWrite(const std::string& name) const {
    struct stat st {};
    if (!StatEntry(fd_, name, st) || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
    // Not following a link here as well, should the entry have been swapped for one meanwhile.
    return ::fchmodat(fd_, name.c_str(), (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0;
}

bool FolderHandle::AddOwnerFolderAccess(const std::string& name) const {
    struct stat st {};
    if (!StatEntry(fd_, name, st) || !S_ISDIR(st.st_mode)) return false;
    // Skips the change when the owner already has read, write and search; otherwise 0555, for
    // example, becomes 0755.
    if ((st.st_mode & S_IRWXU) == S_IRWXU) return true;
    return ::fchmodat(fd_, name.c_str(), (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0;
}

bool FolderHandle::Unlink(const std::string& name) const {
    // With flags 0 a folder is refused, and a link is removed without touching its target.
    return fd_ >= 0 && !name.empty() && ::unlinkat(fd_, name.c_str(), 0) == 0;
}

bool FolderHandle::Rename(const std::string& from, const std::string& to) const {
    // An existing file under the new name is replaced in one step.
    return fd_ >= 0 && ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

bool FolderHandle::Exchange(const std::string& a, const std::string& b) const {
    // Swaps the two names atomically, so both must exist; it fails where the file system lacks the
    // operation.
    return fd_ >= 0 && ::renameat2(fd_, a.c_str(), fd_, b.c_str(), RENAME_EXCHANGE) == 0;
}

FileBytes FolderHandle::Read(const std::string& name, std::size_t maxBytes,
                             Oversize oversize) const {
    if (fd_ < 0) return FileBytes{{}, EBADF};
    // O_NONBLOCK keeps the open from waiting on a named pipe; ReadOpenFile then turns away what is
    // not a plain file.
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return FileBytes{{}, errno};
    return ReadOpenFile(fd, maxBytes, oversize);
}

ReadOnlyFile FolderHandle::OpenForReading(const std::string& name) const {
    if (fd_ < 0) {
        // Leaves errno as a failed openat on a bad descriptor would.
        errno = EBADF;
        return ReadOnlyFile::Adopt(-1);
    }
    return ReadOnlyFile::Adopt(
        ::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

// O_EXCL makes this fail with EEXIST when the name is taken, even by a dangling link, so an
// existing file is never opened.
FileHandle FileHandle::CreateNew(const FolderHandle& folder, const std::string& name, mode_t mode) {
    FileHandle file;
    file.fd_ = ::openat(folder.fd_, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    file.error_ = file.fd_ < 0 ? errno : 0;
    return file;
}

// The contents are kept, as there is no O_TRUNC, and writing starts at offset 0. Anything but a
// plain file is closed again and reported as EINVAL.
FileHandle FileHandle::OpenExisting(const FolderHandle& folder, const std::string& name) {
    FileHandle file;
    file.fd_ = ::openat(folder.fd_, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    file.error_ = file.fd_ < 0 ? errno : 0;
    struct stat st {};
    if (file.fd_ >= 0 && (::fstat(file.fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        file.Close();
        file.error_ = EINVAL;
    }
    return file;
}

bool FileHandle::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::optional<off_t> FileHandle::Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    return st.st_size;
}

std::optional<nlink_t> FileHandle::LinkCount() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    return st.st_nlink;
}

bool FileHandle::Truncate(off_t size) { return fd_ >= 0 && ::ftruncate(fd_, size) == 0; }

bool FileHandle::Sync() {
    if (fd_ < 0) return false;
    if (::fsync(fd_) == 0) return true;
    error_ = errno;
    return false;
}

bool FolderHandle::Sync() const { return fd_ >= 0 && ::fsync(fd_) == 0; }

bool FileHandle::Close() {
    if (fd_ < 0) return false;
    if (::close(std::exchange(fd_, -1)) == 0) return true;
    error_ = errno;
    return false;
}

// mkdtemp needs a pattern ending in XXXXXX and overwrites those letters, hence the copy. The
// folder gets mode 0700; an empty string means failure.
std::string MakeUniqueFolder(const std::string& pattern) {
    std::string path = pattern;
    return ::mkdtemp(path.data()) ? path : std::string();
}

std::string ProcessIdText() { return std::to_string(::getpid()); }

}  // namespace pw
