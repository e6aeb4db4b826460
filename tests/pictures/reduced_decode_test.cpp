// SPDX-License-Identifier: MIT
// Every reader with its own decoding loop, on committed fixtures decoded for a small box: the
// rows it writes (top-down or bottom-up, indexed, grey, with alpha or an icon's mask) reduce to
// what the full picture reduces to.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "pictures/PictureFile.h"
#include "support/ImageCompare.h"
#include "support/ReducedDecode.h"

namespace pw {
namespace {

TEST(ReducedDecode, FixturesReduceLikeTheirFullDecode) {
    const char* const fixtures[] = {
        "bmp/rgb24.bmp",       "bmp/pal1.bmp",       "bmp/pal4.bmp",      "bmp/argb32v5.bmp",
        "bmp/argb1555.bmp",    "bmp/rle8.bmp",       "bmp/os2pal8.bmp",   "ico/masked4.ico",
        "ico/alpha32.ico",     "tga/rgb24.tga",      "tga/rgb24_rle.tga", "tga/rgba32_rle.tga",
        "tga/cmap_rle.tga",    "tga/grey.tga",       "pcx/rgb24.pcx",     "pcx/pal8.pcx",
        "pcx/rgba.pcx",        "pcx/ega16.pcx",      "pnm/rgb.ppm",       "pnm/gray.pgm",
        "pnm/mono.pbm",        "pnm/rgb16.ppm",      "psd/rgba8_rle.psd", "psd/cmyk8_rle.psd",
        "psd/indexed_rle.psd", "psd/bitmap_rle.psd", "psd/rgb16_raw.psd", "sgi/rgba_rle.rgba",
        "sgi/rgb_rle.sgi",     "sgi/grey.bw",
    };
    // The second box leaves only one dimension far larger than it.
    test::ExpectReducedDecodesMatch(fixtures, QSize(4, 100));
}

// 64-byte RLE bitmaps that claim a huge canvas and end almost at once: the rest is colour 0.
// Neither the picture nor one of its rows is ever held at the declared size.
TEST(ReducedDecode, TinyRleBitmapsOfHugeCanvasesComeAtTheBoxSize) {
    struct Case {
        std::uint32_t width, height;
        QSize expected;
    };
    for (const Case c : {Case{16000, 16000, {690, 470}}, Case{1u << 28, 1, {690, 1}}}) {
        std::vector<std::uint8_t> bmp(64, 0);
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        bmp[0] = 'B';
        bmp[1] = 'M';
        put32(2, 64);
        put32(10, 58);
        put32(14, 40);
        put32(18, c.width);
        put32(22, c.height);
        bmp[26] = 1;
        bmp[28] = 8;
        put32(30, 1);  // BI_RLE8
        put32(46, 1);  // colours used
        put32(54, 0x00336699);
        bmp[58] = 255;  // a run of 255 pixels of colour 0, then 00 01: end of bitmap
        bmp[61] = 1;
        const QImage image = DecodePicture("huge.bmp", bmp, QSize(690, 470));
        ASSERT_EQ(image.size(), c.expected);
        EXPECT_EQ(image.pixel(0, 0), qRgb(0x33, 0x66, 0x99));
        EXPECT_EQ(image.pixel(689, c.expected.height() - 1), qRgb(0x33, 0x66, 0x99));
    }
}

}  // namespace
}  // namespace pw
