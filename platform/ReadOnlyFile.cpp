// SPDX-License-Identifier: MIT
#include "platform/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/FileRead.h"

namespace pw {

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_), size_(other.size_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
        size_ = other.size_;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

ReadOnlyFile ReadOnlyFile::Open(const std::string& path) {
    return Adopt(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

ReadOnlyFile ReadOnlyFile::Adopt(int fd) {
    ReadOnlyFile file;
    if (fd < 0) {
        file.error_ = errno;
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        file.error_ = errno;
    } else if (S_ISDIR(st.st_mode)) {
        file.error_ = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        file.error_ = kNotRegularFile;
    } else {
        file.fd_ = fd;
        file.size_ = static_cast<std::uint64_t>(st.st_size);
        return file;
    }
    ::close(fd);
    return file;
}

long long ReadOnlyFile::ReadAt(std::uint64_t offset, void* out, std::size_t n) const {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

}  // namespace pw
