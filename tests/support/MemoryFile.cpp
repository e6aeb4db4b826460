// SPDX-License-Identifier: MIT
#include "support/MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

namespace pw::test {

int NewMemoryFile(const std::vector<std::uint8_t>& bytes) {
    const int fd = ::memfd_create("picture", MFD_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

ReadOnlyFile MemoryFile(const std::vector<std::uint8_t>& bytes) {
    return ReadOnlyFile::Adopt(NewMemoryFile(bytes));
}

}  // namespace pw::test
