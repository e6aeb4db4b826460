// SPDX-License-Identifier: MIT
// Truevision Targa: colour-mapped, true-colour and grey pictures, raw or run-length encoded.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pictures/kit/ByteReader.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/own/OwnReaders.h"

namespace pw {

namespace {

const std::string kError = "Targa image is not valid";

enum class Kind { ColourMapped, TrueColour, Grey };

// What the TGA 2.0 extension area's attributes type says about the alpha channel.
enum class AlphaUse { FromDescriptor, Ignore, Straight, Premultiplied };

struct TgaHeader {
    std::uint8_t idLength = 0;
    std::uint8_t colourMapType = 0;
    std::uint8_t imageType = 0;
    std::uint16_t mapFirst = 0;
    std::uint16_t mapLength = 0;
    std::uint8_t mapEntryBits = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixelBits = 0;
    std::uint8_t descriptor = 0;
};

TgaHeader ReadHeader(ByteReader& in) {
    TgaHeader h;
    h.idLength = in.u8();
    h.colourMapType = in.u8();
    h.imageType = in.u8();
    h.mapFirst = in.u16le();
    h.mapLength = in.u16le();
    h.mapEntryBits = in.u8();
    in.skip(4);  // x and y origin: a screen position, not part of the picture
    h.width = in.u16le();
    h.height = in.u16le();
    h.pixelBits = in.u8();
    h.descriptor = in.u8();
    return h;
}

std::uint8_t Expand5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }

// A 15/16-bit pixel: ARRRRRGG GGGBBBBB, little-endian.
QRgb Colour16(const std::uint8_t* p, bool alpha) {
    const unsigned v = p[0] | (p[1] << 8);
    const int a = alpha ? ((v & 0x8000) ? 255 : 0) : 255;
    return qRgba(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31), a);
}

QRgb ColourOf(const std::uint8_t* p, int bytes, bool alpha) {
    switch (bytes) {
        case 2:
            return Colour16(p, alpha);
        case 3:
            return qRgb(p[2], p[1], p[0]);
        default:
            return qRgba(p[2], p[1], p[0], alpha ? p[3] : 255);
    }
}

// The attributes type of the extension area, when the file ends in a TGA 2.0 footer that
// points to one.
AlphaUse AlphaUseFromExtension(const ByteReader& in) {
    static const char kSignature[] = "TRUEVISION-XFILE.";  // with its '\0', 18 bytes
    constexpr std::size_t kFooterSize = 26;
    constexpr std::size_t kExtensionSize = 495;
    const std::size_t size = in.size();
    if (size < 18 + kFooterSize) return AlphaUse::FromDescriptor;
    std::uint8_t footer[kFooterSize];
    in.readAt(size - kFooterSize, footer, kFooterSize);
    if (std::memcmp(footer + 8, kSignature, sizeof kSignature) != 0)
        return AlphaUse::FromDescriptor;
    const std::size_t offset =
        footer[0] | (footer[1] << 8) | (footer[2] << 16) | (std::size_t{footer[3]} << 24);
    if (offset == 0 || offset > size || size - offset < kExtensionSize)
        return AlphaUse::FromDescriptor;
    std::uint8_t extension[kExtensionSize];
    in.readAt(offset, extension, kExtensionSize);
    if (std::size_t(extension[0] | (extension[1] << 8)) < kExtensionSize)
        return AlphaUse::FromDescriptor;
    switch (extension[494]) {
        case 0:  // no alpha data
        case 1:  // undefined, ignore
        case 2:  // undefined, retain
            return AlphaUse::Ignore;
        case 3:
            return AlphaUse::Straight;
        case 4:
            return AlphaUse::Premultiplied;
        default:
            return AlphaUse::FromDescriptor;
    }
}

// Premultiplied colour can only be handed to Qt as such when no channel exceeds the alpha.
QRgb ClampToAlpha(QRgb c) {
    const int a = qAlpha(c);
    return qRgba(std::min(qRed(c), a), std::min(qGreen(c), a), std::min(qBlue(c), a), a);
}

// Hands out the file's pixels one row at a time, in file order. Run-length packets may run on
// from one row into the next, as the format allows, but never past the last pixel.
class PixelRows {
  public:
    PixelRows(ByteReader& in, int width, int height, int pixelBytes, bool rle)
        : in_(in), rowBytes_(std::size_t(width) * pixelBytes), pixelBytes_(pixelBytes), rle_(rle) {
        if (!rle_) {
            // The whole raster must be there before anything is allocated for it.
            if (in_.remaining() / rowBytes_ < std::size_t(height)) in_.fail("tga.raster-too-short");
        } else {
            // A repeat packet, the shortest for its pixels, gives at most 128 of them.
            const std::size_t pixels = std::size_t(width) * height;
            if (in_.remaining() < (pixels + 127) / 128 * (1 + pixelBytes))
                in_.fail("tga.rle-too-short");
            row_.resize(rowBytes_);
        }
    }

    const std::uint8_t* next() {
        if (!rle_) return in_.take(rowBytes_).data();
        std::size_t filled = 0;
        while (filled < rowBytes_) {
            if (runLeft_ == 0) StartPacket();
            const std::size_t n = std::min(runLeft_, (rowBytes_ - filled) / pixelBytes_);
            std::uint8_t* out = row_.data() + filled;
            if (repeat_ && pixelBytes_ == 1) {
                std::memset(out, pixel_[0], n);
            } else if (repeat_) {
                for (std::size_t i = 0; i < n; ++i)
                    for (std::size_t b = 0; b < pixelBytes_; ++b)
                        out[i * pixelBytes_ + b] = pixel_[b];
            } else {
                std::memcpy(out, in_.take(n * pixelBytes_).data(), n * pixelBytes_);
            }
            filled += n * pixelBytes_;
            runLeft_ -= n;
        }
        return row_.data();
    }

    // A packet still open after the last row would have written past the picture.
    void finish() const {
        if (runLeft_ != 0) in_.fail("tga.rle-packet-past-end");
    }

  private:
    void StartPacket() {
        const std::uint8_t header = in_.u8();
        runLeft_ = (header & 0x7f) + 1u;
        repeat_ = (header & 0x80) != 0;
        if (repeat_) std::memcpy(pixel_, in_.take(pixelBytes_).data(), pixelBytes_);
    }

    ByteReader& in_;
    std::size_t rowBytes_;
    std::size_t pixelBytes_;
    bool rle_;
    std::vector<std::uint8_t> row_;
    std::size_t runLeft_ = 0;
    bool repeat_ = false;
    std::uint8_t pixel_[4] = {};
};

std::vector<QRgb> ReadColourMap(ByteReader& in, const TgaHeader& h, bool alpha) {
    const int entryBytes = (h.mapEntryBits + 7) / 8;
    if (h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 &&
        h.mapEntryBits != 32)
        in.fail("tga.map-entry-size-unsupported");
    const bool entryAlpha = alpha && (h.mapEntryBits == 16 || h.mapEntryBits == 32);
    // Indices the map does not cover show as opaque black.
    std::vector<QRgb> table(256, qRgb(0, 0, 0));
    for (unsigned i = 0; i < h.mapLength; ++i) {
        const QRgb c = ColourOf(in.take(entryBytes).data(), entryBytes, entryAlpha);
        const unsigned index = h.mapFirst + i;
        if (index < table.size()) table[index] = c;
    }
    return table;
}

}  // namespace

QImage ReadTga(const PictureInput& input) {
    // Read forward from the file a packet or a row at a time; the footer by range.
    ByteReader in(*input.source, kError, "tga.truncated");
    const TgaHeader h = ReadHeader(in);

    Kind kind;
    switch (h.imageType & ~8) {
        case 1:
            kind = Kind::ColourMapped;
            break;
        case 2:
            kind = Kind::TrueColour;
            break;
        case 3:
            kind = Kind::Grey;
            break;
        default:
            in.fail("tga.image-type-unsupported");
    }
    const bool rle = (h.imageType & 8) != 0;
    if (h.colourMapType > 1) in.fail("tga.colour-map-type-unknown");
    if (kind == Kind::ColourMapped && (h.colourMapType != 1 || h.pixelBits != 8))
        in.fail("tga.colour-mapped-layout-unsupported");
    if (kind == Kind::TrueColour && h.pixelBits != 15 && h.pixelBits != 16 && h.pixelBits != 24 &&
        h.pixelBits != 32)
        in.fail("tga.true-colour-depth-unsupported");
    if (kind == Kind::Grey && h.pixelBits != 8 && h.pixelBits != 16)
        in.fail("tga.grey-depth-unsupported");
    CheckPictureSize(h.width, h.height, kError, "tga.size-out-of-range");

    // One rule for the attribute bits of pixels and colour-map entries alike. A TGA 2.0
    // extension area, when the file has one, says what they are: its attributes type 3 or 4 is
    // alpha (straight or premultiplied), 0, 1 or 2 is not. Without one, eight attribute bits (a
    // 32-bit colour, or 16-bit grey) are alpha when the file counts them, but a single attribute
    // bit (a 16-bit colour) is not: writers count that bit without using it, so it is often 0
    // all over, and the common readers show such pictures opaque. The count is the
    // descriptor's for true-colour and grey pixels; a colour-mapped picture keeps its attribute
    // bits in its map entries, whose size is their count (its descriptor counts those of the
    // index pixels, which have none, and writers leave it 0).
    const AlphaUse use = AlphaUseFromExtension(in);
    int attributeRoom = 0;  // the attribute bits a colour of this file can hold
    if (kind == Kind::ColourMapped)
        attributeRoom = h.mapEntryBits == 32 ? 8 : h.mapEntryBits == 16 ? 1 : 0;
    else
        attributeRoom = h.pixelBits == 32   ? 8
                        : h.pixelBits == 16 ? (kind == Kind::Grey ? 8 : 1)
                                            : 0;
    const bool counted = kind == Kind::ColourMapped || (h.descriptor & 0x0f) > 0;
    bool alpha = false;
    if (use == AlphaUse::Straight || use == AlphaUse::Premultiplied)
        alpha = attributeRoom > 0;
    else if (use == AlphaUse::FromDescriptor)
        alpha = attributeRoom == 8 && counted;
    const bool premultiplied = alpha && use == AlphaUse::Premultiplied;
    const bool rightToLeft = (h.descriptor & 0x10) != 0;
    const bool topDown = (h.descriptor & 0x20) != 0;

    in.skip(h.idLength);
    std::vector<QRgb> table;
    if (kind == Kind::ColourMapped) {
        table = ReadColourMap(in, h, alpha);
        if (premultiplied)
            for (QRgb& c : table) c = qUnpremultiply(ClampToAlpha(c));
    } else if (h.colourMapType == 1) {
        in.skip(std::size_t{h.mapLength} * ((h.mapEntryBits + 7) / 8));
    }

    const int width = h.width;
    const int height = h.height;
    const int pixelBytes = (h.pixelBits + 7) / 8;
    QImage::Format format;
    if (kind == Kind::ColourMapped)
        format = QImage::Format_Indexed8;
    else if (kind == Kind::Grey && !alpha)
        format = QImage::Format_Grayscale8;
    else
        format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;

    // Premultiplied pixels are clamped to their alpha as they are written, so they can be
    // reduced as they arrive.
    if (premultiplied && format == QImage::Format_ARGB32)
        format = QImage::Format_ARGB32_Premultiplied;
    PixelRows rows(in, width, height, pixelBytes, rle);
    RowReducer image(width, height, format, input.fitSize, kError, "tga.too-large",
                     topDown ? RowOrder::TopDown : RowOrder::BottomUp);
    if (kind == Kind::ColourMapped) image.setColorTable(QList<QRgb>(table.begin(), table.end()));

    for (int row = 0; row < height; ++row) {
        const std::uint8_t* src = rows.next();
        const int step = rightToLeft ? -1 : 1;
        const int first = rightToLeft ? width - 1 : 0;
        if ((format == QImage::Format_Indexed8 || format == QImage::Format_Grayscale8) &&
            !rightToLeft && pixelBytes == 1) {
            image.repeatRow(src, 1);  // the file's row as it is
            continue;
        }
        std::uint8_t* line = image.row();
        if (format == QImage::Format_Indexed8 || format == QImage::Format_Grayscale8) {
            for (int x = 0, d = first; x < width; ++x, d += step)
                line[d] = src[std::size_t(x) * pixelBytes];
            image.commit();
            continue;
        }
        auto* out = reinterpret_cast<QRgb*>(line) + first;
        if (kind == Kind::Grey) {
            for (int x = 0; x < width; ++x, out += step, src += 2)
                *out = qRgba(src[0], src[0], src[0], src[1]);
        } else if (pixelBytes == 3) {
            for (int x = 0; x < width; ++x, out += step, src += 3)
                *out = qRgb(src[2], src[1], src[0]);
        } else if (pixelBytes == 4) {
            const unsigned opaque = alpha ? 0u : 0xff000000u;
            for (int x = 0; x < width; ++x, out += step, src += 4)
                *out = qRgba(src[2], src[1], src[0], src[3]) | opaque;
        } else {
            for (int x = 0; x < width; ++x, out += step, src += 2) *out = Colour16(src, alpha);
        }
        if (format == QImage::Format_ARGB32_Premultiplied) {
            auto* pixels = reinterpret_cast<QRgb*>(line);
            for (int x = 0; x < width; ++x) pixels[x] = ClampToAlpha(pixels[x]);
        }
        image.commit();
    }
    rows.finish();
    return image.finish();
}

}  // namespace pw
