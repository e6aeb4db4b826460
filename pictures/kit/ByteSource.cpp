// SPDX-License-Identifier: MIT
#include "pictures/kit/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace pw {

std::size_t MemorySource::read(std::uint64_t offset, void* out, std::size_t n) {
    if (offset >= bytes_.size()) return 0;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset));
    if (count > 0) std::memcpy(out, bytes_.data() + offset, count);
    return count;
}

FileSource::FileSource(ReadOnlyFile file) : file_(std::move(file)) {}

std::size_t FileSource::readFile(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const long long got = file_.ReadAt(offset + done, out + done, n - done);
        if (got < 0) {
            // Not strerror: files are read on the decoding thread.
            fail(std::generic_category().message(errno));
            break;
        }
        if (got == 0) {
            fail("It became shorter while it was read");
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

const FileSource::Piece& FileSource::piece(std::uint64_t index) {
    Piece* oldest = &pieces_[0];
    for (Piece& p : pieces_) {
        if (p.index == index) {
            p.lastUse = ++clock_;
            return p;
        }
        if (p.lastUse < oldest->lastUse) oldest = &p;
    }
    Piece& p = *oldest;
    const std::uint64_t start = index * kPieceBytes;
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, size() - start));
    p.bytes.resize(kPieceBytes);
    p.length = readFile(start, p.bytes.data(), want);
    // A piece the file could not fill is not kept: a later read tries again and fails alike.
    p.index = p.length == want ? index : ~std::uint64_t{0};
    p.lastUse = ++clock_;
    return p;
}

std::size_t FileSource::read(std::uint64_t offset, void* out, std::size_t n) {
    if (offset >= size()) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size() - offset));
    auto* bytes = static_cast<std::uint8_t*>(out);
    if (n >= kPieceBytes) return readFile(offset, bytes, n);
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t at = offset + done;
        const Piece& p = piece(at / kPieceBytes);
        const std::size_t within = static_cast<std::size_t>(at % kPieceBytes);
        if (within >= p.length) break;
        const std::size_t count = std::min(n - done, p.length - within);
        std::memcpy(bytes + done, p.bytes.data() + within, count);
        done += count;
    }
    return done;
}

SliceSource::SliceSource(ByteSource& source, std::uint64_t offset, std::uint64_t length)
    : source_(source),
      offset_(std::min(offset, source.size())),
      length_(std::min(length, source.size() - offset_)) {}

std::size_t SliceSource::read(std::uint64_t offset, void* out, std::size_t n) {
    if (offset >= length_) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - offset));
    const std::size_t got = source_.read(offset_ + offset, out, n);
    if (source_.failed()) fail(source_.failure());
    return got;
}

std::vector<std::uint8_t> ReadRange(ByteSource& source, std::uint64_t offset, std::size_t n,
                                    const std::string& error, const char* truncated) {
    if (offset > source.size() || n > source.size() - offset) throw PictureError(error, truncated);
    std::vector<std::uint8_t> bytes(n);
    if (source.read(offset, bytes.data(), n) != n) throw PictureError(error, truncated);
    return bytes;
}

std::vector<std::uint8_t> ReadPrefix(ByteSource& source, std::uint64_t maxBytes,
                                     const std::string& error, const char* truncated) {
    return ReadRange(source, 0, static_cast<std::size_t>(std::min(source.size(), maxBytes)), error,
                     truncated);
}

std::vector<std::uint8_t> ReadAll(ByteSource& source, std::uint64_t maxBytes,
                                  const std::string& error, const char* tooLarge,
                                  const char* truncated) {
    if (source.size() > maxBytes) throw PictureError(error, tooLarge);
    return ReadRange(source, 0, static_cast<std::size_t>(source.size()), error, truncated);
}

}  // namespace pw
