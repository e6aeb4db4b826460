// SPDX-License-Identifier: MIT
#pragma once
// What a stored raster looks like shown upright under each of the eight orientations, spelled
// out pixel by pixel from the tag's definition (where stored row 0 and column 0 belong), and
// the EXIF block that carries an orientation, for the readers whose formats embed one.

#include <QImage>
#include <cstdint>
#include <vector>

namespace pw::test {

inline QImage ShownUpright(const QImage& stored, int orientation) {
    const int w = stored.width();
    const int h = stored.height();
    const bool swapped = orientation >= 5 && orientation <= 8;
    QImage shown(swapped ? h : w, swapped ? w : h, QImage::Format_ARGB32);
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            int sx = x, sy = y;  // 1: row 0 at the top, column 0 on the left
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    break;  // column 0 on the right
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;  // row 0 at the bottom, right
                case 4:
                    sy = h - 1 - y;
                    break;  // row 0 at the bottom
                case 5:
                    sx = y;
                    sy = x;
                    break;  // row 0 left, column 0 top
                case 6:
                    sx = y;
                    sy = h - 1 - x;
                    break;  // row 0 right, column 0 top
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;  // row 0 right, column 0 bottom
                case 8:
                    sx = w - 1 - y;
                    sy = x;
                    break;  // row 0 left, column 0 bottom
                default:
                    break;
            }
            shown.setPixel(x, y, stored.pixel(sx, sy));
        }
    }
    return shown;
}

// A big-endian TIFF header and a directory of one entry: tag, type, count, value (a SHORT
// value sits in the first two bytes of the value field).
inline std::vector<std::uint8_t> ExifBlock(std::uint16_t tag, std::uint16_t type,
                                           std::uint16_t value) {
    return {'M',
            'M',
            0,
            42,
            0,
            0,
            0,
            8,  // header, directory at 8
            0,
            2,  // two entries: another tag first, then ours
            0x01,
            0x0F,
            0,
            2,
            0,
            0,
            0,
            4,
            'A',
            'c',
            'm',
            0,  // Make, ASCII
            static_cast<std::uint8_t>(tag >> 8),
            static_cast<std::uint8_t>(tag),
            static_cast<std::uint8_t>(type >> 8),
            static_cast<std::uint8_t>(type),
            0,
            0,
            0,
            1,
            static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value),
            0,
            0,
            0,
            0,
            0,
            0};
}

}  // namespace pw::test
