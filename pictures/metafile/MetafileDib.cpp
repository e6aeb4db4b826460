// SPDX-License-Identifier: MIT
#include "pictures/metafile/MetafileDib.h"

#include <limits>
#include <optional>
#include <vector>

#include "pictures/dib/Dib.h"
#include "pictures/kit/ByteReader.h"

namespace pw {

namespace {

struct DibLayout {
    std::size_t headerSize = 0;
    std::size_t masks = 0;      // bit-field masks after a 40-byte header
    std::size_t colors = 0;     // colour table entries
    std::size_t entrySize = 4;  // RGBQUAD, or RGBTRIPLE after a core header
    bool bottomUp = true;
    int bitCount = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // number of rows
};

std::optional<DibLayout> Layout(ByteView info) {
    try {
        ByteReader in(info, "");
        DibLayout layout;
        layout.headerSize = in.u32le();
        if (layout.headerSize == 12) {
            layout.width = in.u16le();
            layout.height = in.u16le();
            in.skip(2);
            layout.bitCount = in.u16le();
            layout.entrySize = 3;
            layout.colors = layout.bitCount <= 8 ? std::size_t{1} << layout.bitCount : 0;
            return layout;
        }
        if (layout.headerSize < 40 || layout.headerSize > info.size()) return std::nullopt;
        layout.width = in.i32le();
        const std::int64_t height = in.i32le();
        layout.bottomUp = height > 0;
        layout.height = height < 0 ? -height : height;
        in.skip(2);
        layout.bitCount = in.u16le();
        const std::uint32_t compression = in.u32le();
        in.skip(12);
        const std::uint32_t used = in.u32le();
        if (layout.headerSize == 40 && compression == 3) layout.masks = 12;
        if (layout.headerSize == 40 && compression == 6) layout.masks = 16;
        layout.colors = used != 0              ? used
                        : layout.bitCount <= 8 ? std::size_t{1} << layout.bitCount
                                               : 0;
        return layout;
    } catch (const PictureError&) {
        return std::nullopt;
    }
}

// The header with its table of palette indices replaced by the palette's colours.
std::optional<std::vector<std::uint8_t>> WithPaletteColours(ByteView info, const DibLayout& layout,
                                                            const MetaPalette& palette) {
    if (layout.colors > 256) return std::nullopt;
    const std::size_t fixed = layout.headerSize + layout.masks;
    if (info.size() < fixed + layout.colors * 2) return std::nullopt;
    std::vector<std::uint8_t> out(info.begin(), info.begin() + static_cast<std::ptrdiff_t>(fixed));
    for (std::size_t i = 0; i < layout.colors; ++i) {
        const std::size_t index = info[fixed + 2 * i] | (info[fixed + 2 * i + 1] << 8);
        const QRgb c = index < palette.entries.size() ? palette.entries[index] : qRgb(0, 0, 0);
        out.push_back(static_cast<std::uint8_t>(qBlue(c)));
        out.push_back(static_cast<std::uint8_t>(qGreen(c)));
        out.push_back(static_cast<std::uint8_t>(qRed(c)));
        if (layout.entrySize == 4) out.push_back(0);
    }
    return out;
}

QSize SizeOf(const DibLayout& layout) {
    constexpr std::int64_t kLargest = std::numeric_limits<int>::max();
    if (layout.width <= 0 || layout.height <= 0 || layout.width > kLargest ||
        layout.height > kLargest)
        return {};
    return QSize(static_cast<int>(layout.width), static_cast<int>(layout.height));
}

}  // namespace

QRectF MetafileBitmap::ImageRect(QRectF full) const {
    if (image.isNull() || fullSize.isEmpty() || image.size() == fullSize) return full;
    const double sx = static_cast<double>(image.width()) / fullSize.width();
    const double sy = static_cast<double>(image.height()) / fullSize.height();
    return QRectF(full.x() * sx, full.y() * sy, full.width() * sx, full.height() * sy);
}

QRectF MetafileBitmap::DibSource(QPointF at, QSizeF size) const {
    if (!bottomUp || image.isNull()) return ImageRect(QRectF(at, size));
    const double rows = fullSize.isEmpty() ? image.height() : fullSize.height();
    return ImageRect(QRectF(at.x(), rows - at.y() - size.height(), size.width(), size.height()));
}

QSize MetafileDibSize(ByteView info) {
    const auto layout = Layout(info);
    return layout ? SizeOf(*layout) : QSize();
}

MetafileBitmap DecodeMetafileDib(ByteView info, ByteView bits, std::uint32_t usage,
                                 const MetaPalette& palette, QSize fitSize) {
    MetafileBitmap result;
    const auto layout = Layout(info);
    if (!layout) return result;
    result.bottomUp = layout->bottomUp;
    result.bitCount = layout->bitCount;
    result.fullSize = SizeOf(*layout);
    // A bitmap that cannot be decoded is left out; the rest of the drawing is still shown.
    try {
        if (usage == kDibPalColors && layout->colors > 0) {
            const auto rewritten = WithPaletteColours(info, *layout, palette);
            if (!rewritten) return result;
            result.image = DecodeDib(*rewritten, bits, fitSize);
        } else {
            result.image = DecodeDib(info, bits, fitSize);
        }
    } catch (const PictureError&) {
        result.image = QImage();
    }
    return result;
}

MetafileBitmap DecodeMetafilePackedDib(ByteView packed, std::uint32_t usage,
                                       const MetaPalette& palette, QSize fitSize) {
    MetafileBitmap result;
    const auto layout = Layout(packed);
    if (!layout) return result;
    if (usage == kDibPalColors && layout->colors > 0) {
        const std::size_t infoSize = layout->headerSize + layout->masks + layout->colors * 2;
        if (infoSize > packed.size()) return result;
        return DecodeMetafileDib(packed.first(infoSize), packed.subspan(infoSize), usage, palette,
                                 fitSize);
    }
    result.bottomUp = layout->bottomUp;
    result.bitCount = layout->bitCount;
    result.fullSize = SizeOf(*layout);
    try {
        result.image = DecodePackedDib(packed, fitSize);
    } catch (const PictureError&) {
        result.image = QImage();
    }
    return result;
}

std::vector<std::uint8_t> DibInfoWithRows(ByteView info, std::uint32_t scans) {
    const auto layout = Layout(info);
    if (!layout || scans == 0 || scans > 0x7FFF) return {};
    std::vector<std::uint8_t> out(info.begin(), info.end());
    if (layout->headerSize == 12) {
        out[6] = static_cast<std::uint8_t>(scans & 0xFF);
        out[7] = static_cast<std::uint8_t>(scans >> 8);
        return out;
    }
    const std::uint32_t height =
        layout->bottomUp ? scans : static_cast<std::uint32_t>(-static_cast<std::int32_t>(scans));
    for (int i = 0; i < 4; ++i)
        out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(height >> (8 * i));
    return out;
}

}  // namespace pw
