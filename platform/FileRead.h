// SPDX-License-Identifier: MIT
#pragma once
// Reading a whole file that the program did not write (a picture, a configuration file, a
// palette), with a size bound. Only plain files are read, and the open does not block, so a named
// pipe or a device of that name can neither stall the window nor be read forever.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pw {

// The error of a path that names something other than a plain file or a folder.
inline constexpr int kNotRegularFile = -1;

struct FileBytes {
    std::vector<std::uint8_t> bytes;
    int error = 0;  // 0, an errno value (EISDIR for a folder, EFBIG past the bound), or
                    // kNotRegularFile
};

enum class Oversize {
    kFail,        // a file larger than the bound is an error (EFBIG)
    kKeepPrefix,  // only the first maxBytes are read
};

FileBytes ReadRegularFile(const std::string& path, std::size_t maxBytes,
                          Oversize oversize = Oversize::kFail);

// The same for a descriptor opened without blocking; it is closed on every path.
FileBytes ReadOpenFile(int fd, std::size_t maxBytes, Oversize oversize);

}  // namespace pw
