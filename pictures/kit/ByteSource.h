// SPDX-License-Identifier: MIT
#pragma once
// Where a reader's bytes come from: the open picture file, read in pieces at the offsets the
// reader asks for, never whole. A reader holds at most what it asks for at once, so memory
// follows the picture box and not the file's size.
//
// A read never throws (library readers call it from C callbacks) and never returns bytes that
// are not the file's: it returns fewer bytes than asked only at the end of the source, or when
// the file gave fewer than its size promised (another program shortened it) or a read failed.
// Those two are remembered as failure(), which the loader reports instead of the reader's own
// "ends too early" error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/kit/PictureReader.h"
#include "platform/ReadOnlyFile.h"

namespace pw {

class ByteSource {
  public:
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    virtual ~ByteSource() = default;

    virtual std::uint64_t size() const = 0;
    // Copies the bytes [offset, offset + n) that the source holds into out; returns how many.
    virtual std::size_t read(std::uint64_t offset, void* out, std::size_t n) = 0;

    bool failed() const { return !failure_.empty(); }
    // Why the source gave fewer bytes than its size promised; empty while it has not.
    const std::string& failure() const { return failure_; }

  protected:
    void fail(std::string why) {
        if (failure_.empty()) failure_ = std::move(why);
    }

  private:
    std::string failure_;
};

// Bytes already in memory (tests, fuzzing, pictures inside other pictures).
class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(ByteView bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) override;

  private:
    ByteView bytes_;
};

// An open file, read with positioned reads. Small reads go through a few cached pieces, so a
// reader that asks for a header field at a time costs a system call per piece, not per field;
// a read of a piece's size or more goes straight into the caller's memory.
class FileSource final : public ByteSource {
  public:
    static constexpr std::size_t kPieceBytes = std::size_t{64} * 1024;
    // Enough for the streams a reader reads in turn (the five channel planes of a Photoshop
    // file with alpha, a few GIF images' data) to keep a piece each.
    static constexpr int kPieces = 8;

    explicit FileSource(ReadOnlyFile file);
    std::uint64_t size() const override { return file_.size(); }
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) override;

  private:
    struct Piece {
        std::uint64_t index = ~std::uint64_t{0};
        std::size_t length = 0;
        std::uint64_t lastUse = 0;
        std::vector<std::uint8_t> bytes;
    };
    // Reads [offset, offset + n) of the file, all of it unless the file fails.
    std::size_t readFile(std::uint64_t offset, std::uint8_t* out, std::size_t n);
    const Piece& piece(std::uint64_t index);

    ReadOnlyFile file_;
    Piece pieces_[kPieces];
    std::uint64_t clock_ = 0;
};

// The range [offset, offset + length) of another source, as a source of its own (a preview
// inside an EPS file, an image inside an icon). The range is cut to what the source holds.
class SliceSource final : public ByteSource {
  public:
    SliceSource(ByteSource& source, std::uint64_t offset, std::uint64_t length);
    std::uint64_t size() const override { return length_; }
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) override;

  private:
    ByteSource& source_;
    std::uint64_t offset_;
    std::uint64_t length_;
};

// The bytes [offset, offset + n) of the source, or PictureError(error, truncated) when it does
// not hold them all. For reads whose size the reader has checked against what the source holds.
std::vector<std::uint8_t> ReadRange(ByteSource& source, std::uint64_t offset, std::size_t n,
                                    const std::string& error, const char* truncated = "");

// The first min(size(), maxBytes) bytes of the source, for formats read at random whose
// pictures lie at the file's start (see each reader); PictureError(error, truncated) when the
// source fails.
std::vector<std::uint8_t> ReadPrefix(ByteSource& source, std::uint64_t maxBytes,
                                     const std::string& error, const char* truncated = "");

// The whole source, for the formats that are read at random and whose files are capped small
// (see each reader); PictureError(error, tooLarge) above maxBytes, PictureError(error,
// truncated) when the source fails.
std::vector<std::uint8_t> ReadAll(ByteSource& source, std::uint64_t maxBytes,
                                  const std::string& error, const char* tooLarge = "",
                                  const char* truncated = "");

}  // namespace pw
