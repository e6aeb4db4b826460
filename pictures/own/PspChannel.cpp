// SPDX-License-Identifier: MIT
#include "pictures/own/PspChannel.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace pw {

namespace {

// The most a byte of input can expand to: an RLE run is 2 bytes for at most 127, and deflate
// tops out a little above 1032 to 1. Checked before allocating, so a small file cannot make the
// reader reserve a huge buffer.
constexpr std::uint64_t kMaxRleRatio = 64;
constexpr std::uint64_t kMaxDeflateRatio = 1040;

}  // namespace

struct PspChannelRows::Inflater {
    z_stream stream{};
    bool ended = false;
    ~Inflater() { inflateEnd(&stream); }
};

PspChannelRows::PspChannelRows(ByteSource& file, std::uint64_t offset, std::uint64_t length,
                               std::uint32_t uncompressedLength, PspCompression compression,
                               std::size_t rowBytes, std::size_t rows, const std::string& error)
    : data_(file, offset, length, kWindowBytes),
      compression_(compression),
      rows_(rows),
      error_(error) {
    const SourceWindow& data = data_;
    const std::size_t paddedRow = (rowBytes + 3) & ~std::size_t{3};
    const std::uint64_t packedSize = std::uint64_t{rowBytes} * rows;
    const std::uint64_t paddedSize = std::uint64_t{paddedRow} * rows;
    if (compression == PspCompression::None) {
        // Uncompressed channels do not always fill in their uncompressed length.
        stride_ = data.size() == paddedSize ? paddedRow : rowBytes;
        if (data.size() < stride_ * rows) fail("psp.channel-raw-too-short");
        return;
    }
    if (uncompressedLength != packedSize && uncompressedLength != paddedSize)
        fail("psp.channel-length-mismatch");
    const std::uint64_t ratio =
        compression == PspCompression::Rle ? kMaxRleRatio : kMaxDeflateRatio;
    if (uncompressedLength > data.size() * ratio) fail("psp.channel-ratio-too-high");
    stride_ = uncompressedLength == paddedSize ? paddedRow : rowBytes;
    row_.resize(stride_);
    if (compression == PspCompression::Lz77) {
        inflater_ = std::make_unique<Inflater>();
        if (inflateInit(&inflater_->stream) != Z_OK) {
            inflater_.reset();  // nothing to end
            fail("psp.channel-inflate-init-failed");
        }
        feed();
    }
}

PspChannelRows::~PspChannelRows() = default;

// The next piece of the compressed data for the inflater; nothing at its end.
void PspChannelRows::feed() {
    z_stream& s = inflater_->stream;
    const std::size_t n = std::min<std::size_t>(data_.size() - fed_, kWindowBytes);
    s.next_in = const_cast<Bytef*>(data_.at(fed_, n));
    s.avail_in = static_cast<uInt>(n);
    fed_ += n;
}

// Runs may cross rows, so a run's state outlives the row it starts in.
void PspChannelRows::decodeRle(std::uint8_t* out, std::size_t size) {
    std::size_t o = 0;
    while (o < size) {
        if (runLeft_ == 0) {
            if (in_ >= data_.size()) fail("psp.channel-rle-truncated");
            const std::uint8_t count = data_[in_++];
            if (count > 128) {
                if (in_ >= data_.size()) fail("psp.channel-rle-value-missing");
                runRepeats_ = true;
                runValue_ = data_[in_++];
                runLeft_ = count - 128u;
            } else {
                if (count > data_.size() - in_) fail("psp.channel-rle-literal-past-end");
                runRepeats_ = false;
                runLeft_ = count;
            }
            continue;
        }
        const std::size_t n = std::min(runLeft_, size - o);
        if (runRepeats_) {
            std::memset(out + o, runValue_, n);
        } else {
            std::memcpy(out + o, data_.at(in_, n), n);
            in_ += n;
        }
        o += n;
        runLeft_ -= n;
    }
}

const std::uint8_t* PspChannelRows::next() {
    if (rowsRead_ >= rows_) fail("psp.channel-rows-exhausted");
    ++rowsRead_;
    switch (compression_) {
        case PspCompression::None:
            return data_.at(stride_ * (rowsRead_ - 1), stride_);
        case PspCompression::Rle:
            decodeRle(row_.data(), row_.size());
            // A run may not reach past the channel's last byte.
            if (rowsRead_ == rows_ && runLeft_ != 0) fail("psp.channel-rle-run-past-end");
            return row_.data();
        case PspCompression::Lz77: {
            z_stream& s = inflater_->stream;
            s.next_out = row_.data();
            s.avail_out = static_cast<uInt>(row_.size());
            while (s.avail_out > 0) {
                if (inflater_->ended) fail("psp.channel-deflate-ended-early");
                if (s.avail_in == 0) feed();
                const int result = inflate(&s, Z_NO_FLUSH);
                if (result == Z_STREAM_END) {
                    inflater_->ended = true;
                } else if (result != Z_OK) {
                    fail("psp.channel-deflate-invalid");
                }
            }
            return row_.data();
        }
    }
    fail("psp.channel-compression-unknown");
}

void PspChannelRows::finish() {
    while (rowsRead_ < rows_) next();
    if (compression_ != PspCompression::Lz77 || inflater_->ended) return;
    // The stream must end right after the last row, with nothing more to give.
    z_stream& s = inflater_->stream;
    if (s.avail_in == 0) feed();
    std::uint8_t extra = 0;
    s.next_out = &extra;
    s.avail_out = 1;
    if (inflate(&s, Z_FINISH) != Z_STREAM_END || s.avail_out != 1)
        fail("psp.channel-deflate-data-after-rows");
}

}  // namespace pw
