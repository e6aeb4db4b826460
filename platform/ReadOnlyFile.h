// SPDX-License-Identifier: MIT
// A plain file held open for reading at any offset, for readers that take a file in pieces
// instead of whole. Only plain files are opened, without blocking, so a named pipe or a device
// of that name can neither stall the caller nor be read forever. No memory map: another copy of
// the program may shorten the file while it is read, which a map would turn into a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pw {

class ReadOnlyFile {
  public:
    ReadOnlyFile() = default;
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    // Opens `path`, following links; see error() when !valid().
    static ReadOnlyFile Open(const std::string& path);
    // Takes over a descriptor opened without blocking and checks that it is a plain file; it is
    // closed on every path.
    static ReadOnlyFile Adopt(int fd);

    bool valid() const { return fd_ >= 0; }
    // Why the open failed: an errno value (EISDIR for a folder), or kNotRegularFile.
    int error() const { return error_; }
    // The size the file had when it was opened.
    std::uint64_t size() const { return size_; }

    // Reads up to n bytes at offset; the count read (0 at the end), or -1 with errno set.
    long long ReadAt(std::uint64_t offset, void* out, std::size_t n) const;

  private:
    int fd_ = -1;
    int error_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace pw
