// SPDX-License-Identifier: MIT
#pragma once
// The TIFF pages that libtiff's RGBA interface does not take (depths other than 1, 2, 4, 8 and
// 16 bits, signed and floating-point samples) and fax pages, read through libtiff's strip and
// tile calls and turned into pixels here.

#include <tiffio.h>

#include <QImage>
#include <QSize>
#include <cstdint>

namespace pw {

inline const char* const kTiffInvalid = "TIFF image is not valid";
inline const char* const kTiffTooLarge = "TIFF image is too large";
// A page the format allows that this reader does not show (complex samples, other inks, ...).
inline const char* const kTiffUnsupported = "TIFF image is not supported";

// The most a strip or tile, all of its planes, may decode to when it is decoded whole (real files
// use blocks of kilobytes to a few megabytes); a band of tiles is held within it too. A page stored
// in larger strips is read row by row (every codec this reader takes for such pages decodes a row
// at a time); a larger tile, or a larger strip of separate planes or of a photometric only
// libtiff's RGBA interface converts, is refused before anything is allocated for it.
inline constexpr std::uint64_t kMaxWholeBlockBytes = std::uint64_t{16} << 20;

// True when the current page is stored in strips too large to decode whole.
bool HasHugeStrips(TIFF* tiff);

// What libtiff said while decoding: an error means the data is broken; a warning alone (a fax
// line that ends early, for example) leaves what was decoded standing.
struct TiffLog {
    bool error = false;
};

// False when no strip or tile of the current page is stored in enough bytes to decode to a
// whole one, for the codecs whose output per stored byte is bounded (blocks over the size cap
// are left to it). libtiff (and
// ReadTiffSamples) allocate a whole decoded strip or tile before reading it, so a file of a few
// hundred bytes declaring one strip of 256 MB would cost that much before failing.
bool StripsCanFillTheirSize(TIFF* tiff, std::uint64_t fileSize);

// Whether ReadTiffSamples reads the current page; if not, the RGBA interface does.
bool UseTiffSampleRoute(TIFF* tiff);

// The current page's pixels in stored order (the orientation is not applied), reduced for a box
// of fitSize (in stored order too) as RowReducer does; strip by strip, or one band of tiles at a
// time. Throws PictureError(kTiffUnsupported) for a layout it does not show and
// PictureError(kTiffInvalid) for one the format does not allow or data libtiff reports broken
// (reason "tiff.decoder-error" for libtiff's own refusals).
QImage ReadTiffSamples(TIFF* tiff, std::uint32_t width, std::uint32_t height, const TiffLog& log,
                       QSize fitSize);

}  // namespace pw
