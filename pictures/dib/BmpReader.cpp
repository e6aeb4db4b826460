// SPDX-License-Identifier: MIT
#include "pictures/ByteReader.h"
#include "pictures/ByteSource.h"
#include "pictures/Readers.h"
#include "pictures/dib/Dib.h"
#include "platform/PictureFileLimit.h"

namespace pw {

namespace {

constexpr std::size_t kFileHeaderSize = 14;

}  // namespace

// A bitmap file is the 14-byte file header ("BM", file size, offset of the bits) and a DIB. A
// file without that header is read as a packed DIB, as .dib files sometimes are.
QImage ReadBmp(const PictureInput& in) {
    const std::vector<std::uint8_t> whole = ReadAll(*in.source, kMaxPictureFileBytes, kDibError);
    const ByteView wholeBytes(whole.data(), whole.size());
    const ByteView bytes = wholeBytes;
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
        if (!LooksLikeDibHeader(bytes)) throw PictureError(kDibError);
        return DecodePackedDib(bytes, in.fitSize);
    }
    ByteReader reader(bytes, kDibError);
    reader.skip(10);
    const std::uint32_t bitsOffset = reader.u32le();
    const ByteView afterFileHeader = bytes.subspan(kFileHeaderSize);
    const DibHeader header = ParseDibHeader(afterFileHeader);

    // The offset of the bits is honoured when it lies between the header and the end of the
    // file (it may cut the colour table short, which writers do for small palettes); any other
    // value is ignored and the bits are taken to follow the colour table.
    std::uint64_t infoSize = header.InfoSize();
    if (bitsOffset >= kFileHeaderSize + header.paletteOffset && bitsOffset <= bytes.size()) {
        infoSize = bitsOffset - kFileHeaderSize;
    }
    if (infoSize > afterFileHeader.size()) throw PictureError(kDibError);
    const std::size_t infoBytes = static_cast<std::size_t>(infoSize);
    return DecodeDibPixels(header, afterFileHeader.first(infoBytes),
                           afterFileHeader.subspan(infoBytes), DibOptions{false, {}, in.fitSize});
}

}  // namespace pw
