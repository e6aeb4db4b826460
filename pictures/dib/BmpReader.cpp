// SPDX-License-Identifier: MIT
#include <algorithm>

#include "pictures/dib/Dib.h"
#include "pictures/dib/DibReaders.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/library/NamedRefusal.h"

namespace pw {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
// The largest DIB header this decoder knows, with the masks a plain info header may have after it.
constexpr std::size_t kMaxHeaderBytes = 4096 + 16;
// Of a colour table, only the entries an 8-bit picture can use are read.
constexpr std::size_t kMaxPaletteBytes = std::size_t{256} * 4;

// The DIB at `start` of the file: its header and colour table are read by range, its pixel bits
// through a slice of the source (rows by range, run-length data forward through a window), so
// only a row at a time is held whatever the file's size. `infoSize` is how far the bits start
// after `start`; 0 takes them to follow the colour table.
QImage DecodeDibAt(ByteSource& source, std::uint64_t start, std::uint64_t infoSize, QSize fitSize) {
    const std::uint64_t available = source.size() - start;
    const std::vector<std::uint8_t> head = Named("bmp.truncated", [&] {
        return ReadRange(
            source, start,
            static_cast<std::size_t>(std::min<std::uint64_t>(available, kMaxHeaderBytes)),
            kDibError);
    });
    const DibHeader header = ParseDibHeader(ByteView(head.data(), head.size()));
    if (infoSize == 0) infoSize = header.InfoSize();
    if (infoSize > available) throw PictureError(kDibError, "bmp.dib-colour-table-past-end");
    const std::size_t infoBytes = static_cast<std::size_t>(
        std::min<std::uint64_t>(infoSize, header.paletteOffset + kMaxPaletteBytes));
    const std::vector<std::uint8_t> info =
        Named("bmp.truncated", [&] { return ReadRange(source, start, infoBytes, kDibError); });
    SliceSource bits(source, start + infoSize, available - infoSize);
    return DecodeDibPixels(header, ByteView(info.data(), info.size()), bits,
                           DibOptions{false, {}, fitSize});
}

}  // namespace

// A bitmap file is the 14-byte file header ("BM", file size, offset of the bits) and a DIB. A
// file without that header is read as a packed DIB, as .dib files sometimes are.
QImage ReadBmp(const PictureInput& in) {
    ByteSource& source = *in.source;
    std::uint8_t start[kFileHeaderSize] = {};
    const std::size_t got = source.read(0, start, sizeof start);
    if (got < 2 || start[0] != 'B' || start[1] != 'M') {
        if (!LooksLikeDibHeader(ByteView(start, got)))
            throw PictureError(kDibError, "bmp.not-a-bitmap");
        return DecodeDibAt(source, 0, 0, in.fitSize);
    }
    if (got < kFileHeaderSize) throw PictureError(kDibError, "bmp.file-header-cut-short");
    const std::uint32_t bitsOffset = std::uint32_t{start[10]} | (std::uint32_t{start[11]} << 8) |
                                     (std::uint32_t{start[12]} << 16) |
                                     (std::uint32_t{start[13]} << 24);
    const std::uint64_t size = source.size();
    const std::vector<std::uint8_t> head = Named("bmp.truncated", [&] {
        return ReadRange(source, kFileHeaderSize,
                         static_cast<std::size_t>(
                             std::min<std::uint64_t>(size - kFileHeaderSize, kMaxHeaderBytes)),
                         kDibError);
    });
    const DibHeader header = ParseDibHeader(ByteView(head.data(), head.size()));

    // The offset of the bits is honoured when it lies between the header and the end of the
    // file (it may cut the colour table short, which writers do for small palettes); any other
    // value is ignored and the bits are taken to follow the colour table.
    std::uint64_t infoSize = header.InfoSize();
    if (bitsOffset >= kFileHeaderSize + header.paletteOffset && bitsOffset <= size) {
        infoSize = bitsOffset - kFileHeaderSize;
    }
    if (infoSize > size - kFileHeaderSize)
        throw PictureError(kDibError, "bmp.colour-table-past-end");
    return DecodeDibAt(source, kFileHeaderSize, infoSize, in.fitSize);
}

}  // namespace pw
