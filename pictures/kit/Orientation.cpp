// SPDX-License-Identifier: MIT
#include "pictures/kit/Orientation.h"

#include <QTransform>
#include <cstring>

#include "pictures/kit/ByteReader.h"

namespace pw {

QImage Orientation::upright(QImage stored) const {
    // Quarter turns are exact in Qt (a pixel copy, no resampling); a turn then a mirror gives
    // the two diagonal flips.
    switch (value_) {
        case 2:  // first row at the top, first column on the right
            return stored.mirrored(true, false);
        case 3:  // turned half round
            return stored.mirrored(true, true);
        case 4:  // first row at the bottom
            return stored.mirrored(false, true);
        case 5:  // first row on the left, first column at the top: rows become columns
            return stored.transformed(QTransform().rotate(90)).mirrored(true, false);
        case 6:  // first row on the right: turn a quarter clockwise
            return stored.transformed(QTransform().rotate(90));
        case 7:  // first row on the right, first column at the bottom
            return stored.transformed(QTransform().rotate(270)).mirrored(true, false);
        case 8:  // first row on the left, first column at the bottom: a quarter anticlockwise
            return stored.transformed(QTransform().rotate(270));
        default:
            return stored;
    }
}

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

int ReadExifOrientation(ByteView exif) {
    static const char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (exif.size() >= sizeof kExif && std::memcmp(exif.data(), kExif, sizeof kExif) == 0)
        exif = exif.subspan(sizeof kExif);
    // Offsets in the block count from the start of its TIFF header.
    ByteReader r(exif, "EXIF");
    const std::uint16_t order = r.u16le();
    if (order != 0x4949 && order != 0x4D4D) return 1;  // "II" or "MM"
    const bool little = order == 0x4949;
    auto u16 = [&] { return little ? r.u16le() : r.u16be(); };
    auto u32 = [&] { return little ? r.u32le() : r.u32be(); };
    if (u16() != 42) return 1;
    r.seek(u32());
    const std::uint16_t entries = u16();
    for (std::uint16_t i = 0; i < entries; ++i) {
        const std::uint16_t tag = u16();
        const std::uint16_t type = u16();
        const std::uint32_t count = u32();
        if (tag == kOrientationTag) {
            // A single SHORT sits in the first two bytes of the value field.
            if (type != kTypeShort || count < 1) return 1;
            return u16();
        }
        r.skip(4);
    }
    return 1;
}

}  // namespace

Orientation Orientation::FromExif(ByteView exif) {
    try {
        return Orientation(ReadExifOrientation(exif));
    } catch (const PictureError&) {
        return Orientation();  // the block ends inside its own directory
    }
}

}  // namespace pw
