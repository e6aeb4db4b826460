// SPDX-License-Identifier: MIT
#include <algorithm>
#include <vector>

#include "pictures/kit/ByteSource.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/kit/SourceWindow.h"
#include "pictures/own/OwnReaders.h"

namespace pw {

namespace {

const char* const kPnmError = "Portable pixmap is not valid";

[[noreturn]] void Fail(const char* reason) { throw PictureError(kPnmError, reason); }

bool IsSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The netpbm text rules: tokens are separated by whitespace, and a "#" starts a comment that
// runs to the end of its line, anywhere a token may start (plain rasters included).
class PnmText {
  public:
    explicit PnmText(ByteSource& source) : bytes_(source) {}

    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    // The next n bytes, which the caller has checked are there; valid until the next read.
    const std::uint8_t* here(std::size_t n) { return bytes_.at(pos_, n); }
    void skip(std::size_t n) { pos_ += n; }

    void SkipSpaceAndComments() {
        while (pos_ < bytes_.size()) {
            const std::uint8_t c = bytes_[pos_];
            if (c == '#') {
                SkipComment();
            } else if (IsSpace(c)) {
                ++pos_;
            } else {
                return;
            }
        }
    }

    // An unsigned decimal number of at most `limit`.
    std::uint32_t Number(std::uint32_t limit) {
        SkipSpaceAndComments();
        if (pos_ >= bytes_.size() || !IsDigit(bytes_[pos_])) Fail("pnm.number-missing");
        std::uint64_t value = 0;
        while (pos_ < bytes_.size() && IsDigit(bytes_[pos_])) {
            value = value * 10 + (bytes_[pos_++] - '0');
            if (value > limit) Fail("pnm.number-too-large");
        }
        return static_cast<std::uint32_t>(value);
    }

    // The one whitespace character between the header and a raw raster; a comment there ends
    // with its line.
    void EndOfHeader() {
        if (pos_ >= bytes_.size()) Fail("pnm.header-truncated");
        if (bytes_[pos_] == '#') {
            SkipComment();
            if (pos_ >= bytes_.size()) Fail("pnm.header-comment-unended");
            ++pos_;
        } else if (IsSpace(bytes_[pos_])) {
            ++pos_;
        } else {
            Fail("pnm.header-not-ended");
        }
    }

    // One plain PBM digit: "0" or "1", with or without whitespace between them.
    bool Bit() {
        SkipSpaceAndComments();
        if (pos_ >= bytes_.size()) Fail("pnm.bit-missing");
        const std::uint8_t c = bytes_[pos_++];
        if (c != '0' && c != '1') Fail("pnm.bit-invalid");
        return c == '1';
    }

  private:
    void SkipComment() {
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r') ++pos_;
    }

    SourceWindow bytes_;  // the file, read forward a window at a time
    std::size_t pos_ = 0;
};

// Samples scaled to 8 bits with rounding; values above maxval are shown at full intensity.
std::vector<std::uint8_t> ScaleTable(std::uint32_t maxval) {
    std::vector<std::uint8_t> table(maxval > 255 ? 65536 : 256, 255);
    for (std::uint32_t v = 0; v <= maxval; ++v)
        table[v] = std::uint8_t((v * 255 + maxval / 2) / maxval);
    return table;
}

QImage ReadBitmap(PnmText& text, std::int64_t width, std::int64_t height, bool raw, QSize fit) {
    const std::uint64_t rowBytes = (std::uint64_t(width) + 7) / 8;
    if (raw ? rowBytes * std::uint64_t(height) > text.remaining()
            : std::uint64_t(width) * std::uint64_t(height) > text.remaining()) {
        Fail("pnm.bitmap-too-short");
    }
    RowReducer image(width, height, QImage::Format_Grayscale8, fit, kPnmError,
                     "pnm.bitmap-too-large");
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = image.row();
        if (raw) {
            const std::uint8_t* in = text.here(static_cast<std::size_t>(rowBytes));
            for (int x = 0; x < width; ++x) out[x] = (in[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
            text.skip(rowBytes);
        } else {
            for (int x = 0; x < width; ++x) out[x] = text.Bit() ? 0 : 255;
        }
        image.commit();
    }
    return image.finish();
}

QImage ReadSamples(PnmText& text, std::int64_t width, std::int64_t height, unsigned channels,
                   std::uint32_t maxval, bool raw, QSize fit) {
    const std::uint64_t samples = std::uint64_t(width) * std::uint64_t(height) * channels;
    const unsigned sampleBytes = maxval > 255 ? 2 : 1;
    // Each plain sample takes at least a digit and a separator.
    if (raw ? samples * sampleBytes > text.remaining() : samples * 2 - 1 > text.remaining())
        Fail("pnm.samples-too-short");
    const std::vector<std::uint8_t> scale = ScaleTable(maxval);
    RowReducer image(width, height,
                     channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB32, fit,
                     kPnmError, "pnm.too-large");
    std::vector<std::uint8_t> row(std::size_t(width) * channels);
    for (int y = 0; y < height; ++y) {
        if (raw && maxval == 255) {
            // The common case needs no scaling: straight from the input to the picture.
            const std::uint8_t* in = text.here(row.size());
            std::uint8_t* out = image.row();
            if (channels == 1) {
                std::copy(in, in + row.size(), out);
            } else {
                auto* pixels = reinterpret_cast<std::uint32_t*>(out);
                for (int x = 0; x < width; ++x, in += 3) {
                    pixels[x] = 0xFF000000u | (std::uint32_t{in[0]} << 16) |
                                (std::uint32_t{in[1]} << 8) | in[2];
                }
            }
            text.skip(row.size());
            image.commit();
            continue;
        }
        if (raw) {
            const std::uint8_t* in = text.here(row.size() * sampleBytes);
            if (sampleBytes == 1) {
                for (std::size_t i = 0; i < row.size(); ++i) row[i] = scale[in[i]];
            } else {
                for (std::size_t i = 0; i < row.size(); ++i)
                    row[i] = scale[(in[2 * i] << 8) | in[2 * i + 1]];
            }
            text.skip(row.size() * sampleBytes);
        } else {
            for (std::uint8_t& sample : row) sample = scale[std::min(text.Number(65535), maxval)];
        }
        std::uint8_t* out = image.row();
        if (channels == 1) {
            std::copy(row.begin(), row.end(), out);
        } else {
            auto* pixels = reinterpret_cast<std::uint32_t*>(out);
            for (int x = 0; x < width; ++x) {
                const std::size_t i = 3 * std::size_t(x);
                pixels[x] = 0xFF000000u | (std::uint32_t{row[i]} << 16) |
                            (std::uint32_t{row[i + 1]} << 8) | row[i + 2];
            }
        }
        image.commit();
    }
    return image.finish();
}

}  // namespace

// P1..P6 are told apart by the magic alone, whatever the file's extension says.
QImage ReadPnm(const PictureInput& in) {
    std::uint8_t magic[2] = {};
    if (in.source->read(0, magic, 2) < 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        Fail("pnm.magic-unknown");
    const int kind = magic[1] - '0';
    PnmText text(*in.source);
    text.skip(2);
    const bool raw = kind >= 4;
    const std::int64_t width = text.Number(0x7FFFFFFF);
    const std::int64_t height = text.Number(0x7FFFFFFF);
    CheckPictureSize(width, height, kPnmError, "pnm.size-out-of-range");
    std::uint32_t maxval = 1;
    if (kind != 1 && kind != 4) {
        maxval = text.Number(65535);
        if (maxval == 0) Fail("pnm.maxval-zero");
    }
    if (raw) text.EndOfHeader();

    switch (kind) {
        case 1:
        case 4:
            return ReadBitmap(text, width, height, raw, in.fitSize);
        case 2:
        case 5:
            return ReadSamples(text, width, height, 1, maxval, raw, in.fitSize);
        default:
            return ReadSamples(text, width, height, 3, maxval, raw, in.fitSize);
    }
}

}  // namespace pw
