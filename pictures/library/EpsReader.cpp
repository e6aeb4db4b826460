// SPDX-License-Identifier: MIT
// EPS: no PostScript is interpreted. A DOS EPS binary file (the form Windows applications
// write) may carry a TIFF preview of the page beside its PostScript; that preview is the picture.
#include "pictures/kit/ByteReader.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/library/LibraryReaders.h"
#include "pictures/library/NamedRefusal.h"

namespace pw {
namespace {

const char* const kInvalid = "EPS file is not valid";
const char* const kNoPreview = "EPS file has no TIFF preview";

constexpr std::uint32_t kDosEpsMagic = 0xC6D3D0C5;  // C5 D0 D3 C6 in the file

}  // namespace

QImage ReadEps(const PictureInput& in) {
    ByteReader header(*in.source, kInvalid);
    // Plain PostScript, or anything too short to hold the binary header, has no preview to show.
    if (header.size() < 4 || header.u32le() != kDosEpsMagic)
        throw PictureError(kNoPreview, "eps.no-binary-header");
    std::uint32_t tiffOffset = 0, tiffLength = 0;
    Named("eps.header-cut-short", [&] {
        header.skip(16);  // PostScript offset and length, WMF offset and length
        tiffOffset = header.u32le();
        tiffLength = header.u32le();
    });
    if (tiffOffset == 0 || tiffLength == 0) throw PictureError(kNoPreview, "eps.no-tiff-preview");

    if (tiffOffset > header.size() || tiffLength > header.size() - tiffOffset)
        throw PictureError(kInvalid, "eps.preview-past-end");
    SliceSource tiff(*in.source, tiffOffset, tiffLength);
    PictureInput preview = in;
    preview.source = &tiff;
    return ReadTiff(preview);
}

}  // namespace pw
