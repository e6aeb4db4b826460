// SPDX-License-Identifier: MIT
#pragma once
// Device-independent bitmap decoding, shared by the bitmap and icon readers and the metafile
// player, so there is one copy of it.

#include <cstddef>
#include <cstdint>

#include "pictures/kit/ByteSource.h"
#include "pictures/kit/PictureReader.h"

namespace pw {

inline constexpr const char* kDibError = "Bitmap image is not valid";

// A DIB whose header (BITMAPCOREHEADER or BITMAPINFOHEADER up to V5) and colour table are in
// `info` and whose pixel bits are in `bits`. Throws PictureError("Bitmap image is not valid"),
// its reason "bmp.<check>".
// A picture much larger than `fitSize` is decoded reduced (see RowReducer).
QImage DecodeDib(ByteView info, ByteView bits, QSize fitSize = {});

// A packed DIB: header, colour table and bits back to back (a .dib without its file header,
// a metafile's DIB record).
QImage DecodePackedDib(ByteView packed, QSize fitSize = {});

// True when `bytes` start like a DIB header (a header size this decoder knows).
bool LooksLikeDibHeader(ByteView bytes);

// What a DIB header says, checked for sense (but not yet against the pixel data).
struct DibHeader {
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // number of rows, always positive
    bool topDown = false;
    unsigned bitCount = 0;
    std::uint32_t compression = 0;
    // Red, green, blue and alpha masks for 16, 24 and 32 bits; a zero alpha mask means opaque.
    std::uint32_t masks[4] = {};
    std::size_t paletteOffset = 0;     // from the start of the header
    std::size_t paletteEntrySize = 4;  // 3 for the core header
    std::size_t paletteCount = 0;      // colour-table entries the header declares

    std::uint64_t InfoSize() const {
        return paletteOffset + std::uint64_t{paletteEntrySize} * paletteCount;
    }
};

inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiRle8 = 1;
inline constexpr std::uint32_t kBiRle4 = 2;
inline constexpr std::uint32_t kBiBitfields = 3;
inline constexpr std::uint32_t kBiAlphaBitfields = 6;
// OS/2 2.x bitmaps store RLE24 as compression 4, which Windows headers use for BI_JPEG; the
// header parser gives OS/2's the value no header stores, so the two cannot be mixed up.
inline constexpr std::uint32_t kOs2Rle24 = 0x100 | 4;

// Reads the header (and the masks that follow a plain info header) at the start of `info`.
DibHeader ParseDibHeader(ByteView info);

// Bytes of one stored row: rows are padded to 32 bits.
std::uint64_t DibRowBytes(std::int64_t width, unsigned bitCount);

struct DibOptions {
    // Uncompressed 32-bit pixels carry alpha in their top byte whatever the header says, as
    // icons do.
    bool alphaInTopByte = false;
    // An icon's AND mask (1-bit rows, stored like the pixels), whose set bits are transparent;
    // used for uncompressed pixels without alpha of their own.
    ByteView andMask;
    // A picture much larger than this is decoded reduced (see RowReducer).
    QSize fitSize;
};

// Decodes the pixels of `header`. The colour table is read from `info` (entries missing at its
// end are black). The result is Format_ARGB32 when alpha was used, else Format_RGB32; when
// reduced, alpha comes premultiplied.
QImage DecodeDibPixels(const DibHeader& header, ByteView info, ByteView bits,
                       const DibOptions& options = {});
// The same with the pixel bits read from a source: uncompressed rows by range, run-length data
// forward through a window.
QImage DecodeDibPixels(const DibHeader& header, ByteView info, ByteSource& bits,
                       const DibOptions& options = {});

}  // namespace pw
