// SPDX-License-Identifier: MIT
#include "pictures/dib/Dib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "pictures/dib/DibRle.h"
#include "pictures/kit/ByteReader.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/library/NamedRefusal.h"

namespace pw {

namespace {

[[noreturn]] void Fail(const char* reason) { throw PictureError(kDibError, reason); }

constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kV5HeaderSize = 124;

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// OS/2 2.x headers are 16 to 64 bytes long; 40, 52 and 56 are Windows sizes of that range.
bool IsOs2InfoHeader(std::uint32_t size) {
    return size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56;
}

bool KnownHeaderSize(std::uint32_t size) { return size == kCoreHeaderSize || size >= 16; }

// One colour channel of a masked pixel, scaled to 8 bits with rounding. Channels up to 16 bits
// wide go through a table, so 16-bit pixels cost a shift and a lookup.
class Channel {
  public:
    explicit Channel(std::uint32_t mask) : mask_(mask) {
        if (mask == 0) return;
        shift_ = std::countr_zero(mask);
        max_ = mask >> shift_;
        if (max_ <= 0xFFFF) {
            table_.resize(max_ + 1);
            for (std::uint32_t v = 0; v <= max_; ++v) table_[v] = Scale(v);
        }
    }
    bool present() const { return mask_ != 0; }
    std::uint32_t operator()(std::uint32_t pixel) const {
        if (mask_ == 0) return 0;
        const std::uint32_t v = (pixel & mask_) >> shift_;
        return table_.empty() ? Scale(v) : table_[v];
    }

  private:
    std::uint8_t Scale(std::uint32_t v) const {
        return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max_ / 2) / max_);
    }
    std::uint32_t mask_;
    int shift_ = 0;
    std::uint32_t max_ = 0;
    std::vector<std::uint8_t> table_;
};

// The colour table as 256 ready RGB32 values; indices past its end are black.
void ReadColours(const DibHeader& h, ByteView info, std::uint32_t* colours) {
    std::fill(colours, colours + 256, 0xFF000000u);
    if (h.bitCount > 8 || info.size() <= h.paletteOffset) return;
    const std::size_t present = (info.size() - h.paletteOffset) / h.paletteEntrySize;
    const std::size_t count = std::min<std::size_t>({present, h.paletteCount, 256});
    const std::uint8_t* p = info.data() + h.paletteOffset;
    for (std::size_t i = 0; i < count; ++i, p += h.paletteEntrySize) {
        colours[i] = 0xFF000000u | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    }
}

void DecodeIndexedRow(const std::uint8_t* in, unsigned bitCount, std::int64_t width,
                      const std::uint32_t* colours, std::uint32_t* out) {
    if (bitCount == 8) {
        for (std::int64_t x = 0; x < width; ++x) out[x] = colours[in[x]];
        return;
    }
    const unsigned perByte = 8 / bitCount;
    const unsigned valueMask = (1u << bitCount) - 1;
    for (std::int64_t x = 0; x < width; ++x) {
        const unsigned slot = static_cast<unsigned>(x % perByte);
        const unsigned shift = 8 - bitCount * (slot + 1);
        out[x] = colours[(in[x / perByte] >> shift) & valueMask];
    }
}

// The stored row at `offset`; a last row without its padding is padded with zeros here.
void ReadRow(ByteSource& bits, std::uint64_t offset, std::vector<std::uint8_t>& row) {
    const std::size_t got = bits.read(offset, row.data(), row.size());
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(got), row.end(), 0);
}

struct MaskedPixels {
    Channel r, g, b, a;
    bool plainBgrx;  // 8-8-8 in the usual places, read without the channel machinery
};

void DecodeMaskedRow(const std::uint8_t* in, unsigned bitCount, std::int64_t width,
                     const MaskedPixels& m, std::uint32_t* out) {
    const unsigned bytesPerPixel = bitCount / 8;
    if (m.plainBgrx && !m.a.present()) {
        for (std::int64_t x = 0; x < width; ++x, in += bytesPerPixel) {
            out[x] =
                0xFF000000u | (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[1]} << 8) | in[0];
        }
        return;
    }
    for (std::int64_t x = 0; x < width; ++x, in += bytesPerPixel) {
        std::uint32_t v = in[0] | (std::uint32_t{in[1]} << 8);
        if (bytesPerPixel >= 3) v |= std::uint32_t{in[2]} << 16;
        if (bytesPerPixel == 4) v |= std::uint32_t{in[3]} << 24;
        const std::uint32_t alpha = m.a.present() ? m.a(v) : 0xFF;
        out[x] = (alpha << 24) | (m.r(v) << 16) | (m.g(v) << 8) | m.b(v);
    }
}

// An alpha channel that is zero everywhere is a writer that filled in no alpha, not a picture
// meant to be invisible. Known before the first row is written, so rows can be reduced as they
// are decoded; the scan stops at the first pixel with alpha, which is usually the first.
bool AnyAlpha(const DibHeader& h, ByteSource& bits, std::uint64_t rowBytes, const Channel& alpha,
              std::vector<std::uint8_t>& row) {
    const unsigned bytesPerPixel = h.bitCount / 8;
    for (std::int64_t y = 0; y < h.height; ++y) {
        ReadRow(bits, rowBytes * y, row);
        const std::uint8_t* in = row.data();
        for (std::int64_t x = 0; x < h.width; ++x, in += bytesPerPixel) {
            std::uint32_t v = in[0] | (std::uint32_t{in[1]} << 8);
            if (bytesPerPixel >= 3) v |= std::uint32_t{in[2]} << 16;
            if (bytesPerPixel == 4) v |= std::uint32_t{in[3]} << 24;
            if (alpha(v) != 0) return true;
        }
    }
    return false;
}

QImage DecodeUncompressed(const DibHeader& h, ByteSource& bits, const std::uint32_t* colours,
                          std::uint32_t alphaMask, const DibOptions& options) {
    const std::uint64_t rowBytes = DibRowBytes(h.width, h.bitCount);
    // The last row may lack its padding; everything else the header promises must be there.
    const std::uint64_t lastRowBytes = (std::uint64_t(h.width) * h.bitCount + 7) / 8;
    if (rowBytes * std::uint64_t(h.height - 1) + lastRowBytes > bits.size())
        Fail("bmp.pixels-cut-short");
    // Rows are read by range, one at a time.
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(rowBytes));

    const bool masked = h.bitCount > 8;
    MaskedPixels m{Channel(0), Channel(0), Channel(0), Channel(0), false};
    if (masked) {
        m.a = Channel(alphaMask);
        if (m.a.present() && !AnyAlpha(h, bits, rowBytes, m.a, stored)) m.a = Channel(0);
        m.r = Channel(h.masks[0]);
        m.g = Channel(h.masks[1]);
        m.b = Channel(h.masks[2]);
        m.plainBgrx = (h.bitCount == 24 || h.bitCount == 32) && h.masks[0] == 0x00FF0000u &&
                      h.masks[1] == 0x0000FF00u && h.masks[2] == 0x000000FFu;
    }
    const std::uint64_t maskRowBytes = DibRowBytes(h.width, 1);
    const bool andMask = !m.a.present() && !options.andMask.empty() &&
                         maskRowBytes * std::uint64_t(h.height) <= options.andMask.size();
    const QImage::Format format =
        m.a.present() || andMask ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    RowReducer out = Named("bmp.out-of-memory", [&] {
        return RowReducer(h.width, h.height, format, options.fitSize, kDibError,
                          h.topDown ? RowOrder::TopDown : RowOrder::BottomUp);
    });
    for (std::int64_t y = 0; y < h.height; ++y) {
        ReadRow(bits, rowBytes * y, stored);
        const std::uint8_t* in = stored.data();
        auto* row = reinterpret_cast<std::uint32_t*>(out.row());
        if (masked) {
            DecodeMaskedRow(in, h.bitCount, h.width, m, row);
        } else {
            DecodeIndexedRow(in, h.bitCount, h.width, colours, row);
        }
        if (andMask) {
            const std::uint8_t* mask = options.andMask.data() + maskRowBytes * y;
            for (std::int64_t x = 0; x < h.width; ++x) {
                if (mask[x / 8] & (0x80 >> (x % 8))) row[x] &= 0x00FFFFFFu;
            }
        }
        out.commit();
    }
    return out.finish();
}

}  // namespace

std::uint64_t DibRowBytes(std::int64_t width, unsigned bitCount) {
    return (std::uint64_t(width) * bitCount + 31) / 32 * 4;
}

bool LooksLikeDibHeader(ByteView bytes) {
    if (bytes.size() < 4) return false;
    const std::uint32_t size = Le32(bytes.data());
    return KnownHeaderSize(size) && size <= 4096;
}

DibHeader ParseDibHeader(ByteView info) {
    ByteReader reader(info, kDibError);
    DibHeader h;
    h.headerSize = Named("bmp.header-cut-short", [&] { return reader.u32le(); });
    if (!KnownHeaderSize(h.headerSize)) Fail("bmp.header-size-unknown");
    const ByteView header =
        Named("bmp.header-cut-short", [&] { return reader.at(0, h.headerSize); });

    if (h.headerSize == kCoreHeaderSize) {
        h.width = Le16(&header[4]);
        h.height = Le16(&header[6]);
        h.bitCount = Le16(&header[10]);
        h.paletteOffset = kCoreHeaderSize;
        h.paletteEntrySize = 3;
    } else {
        // Fields a short OS/2 2.x header leaves out read as zero.
        std::uint8_t f[kV5HeaderSize] = {};
        std::memcpy(f, header.data(), std::min<std::size_t>(header.size(), sizeof f));
        h.width = static_cast<std::int32_t>(Le32(f + 4));
        h.height = static_cast<std::int32_t>(Le32(f + 8));
        h.bitCount = Le16(f + 14);
        h.compression = Le32(f + 16);
        const std::uint32_t coloursUsed = Le32(f + 32);
        h.paletteOffset = h.headerSize;
        h.paletteEntrySize = 4;
        if (IsOs2InfoHeader(h.headerSize)) {
            if (h.compression == 4)
                h.compression = kOs2Rle24;
            else if (h.compression > kBiRle4)
                Fail("bmp.os2-compression-unknown");  // Huffman 1D fax coding
        }

        if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
            const bool withAlpha = h.compression == kBiAlphaBitfields;
            if (h.headerSize == kInfoHeaderSize) {
                // A plain info header is followed by the masks.
                const ByteView masks = Named("bmp.masks-cut-short", [&] {
                    return reader.at(kInfoHeaderSize, withAlpha ? 16 : 12);
                });
                for (std::size_t i = 0; i < masks.size() / 4; ++i) h.masks[i] = Le32(&masks[i * 4]);
                h.paletteOffset += masks.size();
            } else {
                for (std::size_t i = 0; i < 4; ++i) h.masks[i] = Le32(f + 40 + 4 * i);
                if (h.headerSize < 56 && !withAlpha) h.masks[3] = 0;
            }
        } else if (h.bitCount == 32 && h.headerSize >= 56 && !IsOs2InfoHeader(h.headerSize)) {
            // Only a header with an alpha mask can say an uncompressed 32-bit picture has alpha.
            h.masks[3] = Le32(f + 52);
        }
        // Palettes beside 16/24/32-bit pixels are only a hint for the display; they are skipped.
        if (h.bitCount <= 8) {
            const std::uint32_t full = 1u << h.bitCount;
            h.paletteCount = (coloursUsed == 0 || coloursUsed > full) ? full : coloursUsed;
        } else {
            h.paletteCount = coloursUsed;
        }
    }
    if (h.headerSize == kCoreHeaderSize && h.bitCount <= 8) h.paletteCount = 1u << h.bitCount;

    if (h.width <= 0 || h.height == 0) Fail("bmp.size-empty");
    if (h.height < 0) {
        h.topDown = true;
        h.height = -h.height;
    }
    Named("bmp.too-large", [&] { CheckPictureSize(h.width, h.height, kDibError); });

    switch (h.bitCount) {
        case 1:
        case 2:
        case 4:
        case 8:
            break;
        case 16:
        case 24:
        case 32:
            if (h.compression == kBiRgb) {
                h.masks[0] = h.bitCount == 16 ? 0x7C00u : 0x00FF0000u;
                h.masks[1] = h.bitCount == 16 ? 0x03E0u : 0x0000FF00u;
                h.masks[2] = h.bitCount == 16 ? 0x001Fu : 0x000000FFu;
            }
            break;
        default:
            Fail("bmp.bit-count-unknown");
    }
    switch (h.compression) {
        case kBiRgb:
            break;
        case kBiRle8:
            if (h.bitCount != 8 || h.topDown) Fail("bmp.rle8-not-8-bits-bottom-up");
            break;
        case kBiRle4:
            if (h.bitCount != 4 || h.topDown) Fail("bmp.rle4-not-4-bits-bottom-up");
            break;
        case kOs2Rle24:
            if (h.bitCount != 24 || h.topDown) Fail("bmp.rle24-not-24-bits-bottom-up");
            break;
        case kBiBitfields:
        case kBiAlphaBitfields:
            if (h.bitCount < 16) Fail("bmp.bit-fields-below-16-bits");
            break;
        default:
            Fail("bmp.compression-unknown");
    }
    return h;
}

QImage DecodeDibPixels(const DibHeader& h, ByteView info, ByteView bits,
                       const DibOptions& options) {
    MemorySource source(bits);
    return DecodeDibPixels(h, info, source, options);
}

QImage DecodeDibPixels(const DibHeader& h, ByteView info, ByteSource& bits,
                       const DibOptions& options) {
    std::uint32_t colours[256];
    ReadColours(h, info, colours);
    if (h.compression == kBiRle8 || h.compression == kBiRle4 || h.compression == kOs2Rle24) {
        RowReducer out = Named("bmp.out-of-memory", [&] {
            return RowReducer(h.width, h.height, QImage::Format_RGB32, options.fitSize, kDibError,
                              RowOrder::BottomUp);
        });
        DecodeDibRle(bits, h.bitCount, colours, out);
        return out.finish();
    }
    std::uint32_t alphaMask = h.masks[3];
    if (options.alphaInTopByte && h.compression == kBiRgb && h.bitCount == 32)
        alphaMask = 0xFF000000u;
    return DecodeUncompressed(h, bits, colours, alphaMask, options);
}

QImage DecodeDib(ByteView info, ByteView bits, QSize fitSize) {
    const DibHeader header = ParseDibHeader(info);
    return DecodeDibPixels(header, info, bits, DibOptions{false, {}, fitSize});
}

QImage DecodePackedDib(ByteView packed, QSize fitSize) {
    const DibHeader header = ParseDibHeader(packed);
    if (header.InfoSize() > packed.size()) Fail("bmp.packed-colour-table-past-end");
    const std::size_t infoSize = static_cast<std::size_t>(header.InfoSize());
    return DecodeDibPixels(header, packed.first(infoSize), packed.subspan(infoSize),
                           DibOptions{false, {}, fitSize});
}

}  // namespace pw
