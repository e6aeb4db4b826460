// SPDX-License-Identifier: MIT
#include "platform/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/ScopeExit.h"

namespace pw {

namespace {

// Reads a plain file into memory under a byte bound. Opening by path passes the descriptor on to
// the reader of open descriptors, which owns it from then on, checks the kind of file with fstat
// on that same descriptor and then reads in chunks. A failure comes back as a result with no bytes
// and a nonzero error, so whatever was read before it is dropped.
FileBytes Failure(int error) {
    FileBytes result;
    result.error = error;
    return result;
}

}  // namespace

FileBytes ReadRegularFile(const std::string& path, std::size_t maxBytes, Oversize oversize) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Failure(errno);
    return ReadOpenFile(fd, maxBytes, oversize);
}

FileBytes ReadOpenFile(int fd, std::size_t maxBytes, Oversize oversize) {
    // Failure copies errno into the result before this close runs, so the close cannot change the
    // reported error.
    const ScopeExit closer([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Failure(errno);
    if (S_ISDIR(st.st_mode)) return Failure(EISDIR);
    if (!S_ISREG(st.st_mode)) return Failure(kNotRegularFile);
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size > maxBytes && oversize == Oversize::kFail) return Failure(EFBIG);

    FileBytes result;
    result.bytes.reserve(std::min(size, maxBytes));
    std::uint8_t chunk[65536];
    for (;;) {
        std::size_t want = sizeof chunk;
        if (oversize == Oversize::kKeepPrefix) {
            // With maxBytes 100000 and a full first read of 65536, the next asks for at most
            // 34464, so a kept prefix cannot trip the EFBIG check below.
            const std::size_t room = maxBytes - result.bytes.size();
            if (room == 0) break;
            want = std::min(want, room);
        }
        const ssize_t n = ::read(fd, chunk, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failure(errno);
        }
        if (n == 0) break;
        // The file may have grown since it was measured.
        if (result.bytes.size() + static_cast<std::size_t>(n) > maxBytes) return Failure(EFBIG);
        result.bytes.insert(result.bytes.end(), chunk, chunk + n);
    }
    return result;
}

}  // namespace pw
