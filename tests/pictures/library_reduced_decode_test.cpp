// SPDX-License-Identifier: MIT
// The library-backed readers decoded for a small box: PNG (plain and interlaced), GIF (frames on
// a screen, interlaced), TIFF (strips, tiles, both routes, turned pages), EPS's preview and JPEG
// beyond its smallest DCT scale give what the full picture reduces to.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <string>
#include <vector>

#include "pictures/PictureFile.h"
#include "pictures/kit/RowReducer.h"
#include "support/ImageCompare.h"
#include "support/ReducedDecode.h"
#include "support/TiffTestWriter.h"

namespace pw {
namespace {

TEST(LibraryReducedDecode, FixturesReduceLikeTheirFullDecode) {
    const char* const fixtures[] = {
        "png/rgb8.png",
        "png/rgba16.png",
        "png/palette_trns.png",
        "png/grey8.png",
        "png/greyalpha8.png",
        "png/grey2_adam7.png",
        "png/rgb8_adam7.png",
        "png/rgba8_adam7.png",
        "png/palette4_adam7.png",
        "gif/global.gif",
        "gif/transparent.gif",
        "gif/interlaced.gif",
        "gif/offset_local_interlaced.gif",
        "tiff/rgb_lzw.tif",
        "tiff/rgb_tiled.tif",
        "tiff/rgba_unassoc.tif",
        "tiff/rgba_assoc.tif",
        "tiff/ycbcr_jpeg.tif",
        "tiff/grey16.tif",
        "tiff/rgb_planar.tif",
        "tiff/palette.tif",
        "tiff/fax_g4.tif",
        "eps/preview.eps",
    };
    // The second box leaves only one dimension far larger than it.
    test::ExpectReducedDecodesMatch(fixtures, QSize(100, 2));
}

// Pages in several strips and in tiles, through libtiff's RGBA interface (8-bit RGB) and the
// sample route (12-bit grey), stored as is and turned a quarter: a turned page is reduced for
// the box turned the same way, so only the dimension that is large on screen shrinks.
TEST(LibraryReducedDecode, TiffStripsTilesAndTurnedPages) {
    struct Case {
        std::uint16_t bits;
        std::uint32_t tile;
        std::uint16_t orientation;
    };
    const Case cases[] = {{8, 0, 1},  {8, 16, 1},  {8, 0, 6},  {8, 16, 6},
                          {12, 0, 1}, {12, 16, 1}, {12, 0, 6}, {12, 16, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + "-bit, tile " + std::to_string(c.tile) +
                     ", orientation " + std::to_string(c.orientation));
        test::TiffPage page;
        page.width = 41;
        page.height = 35;
        page.bits = c.bits;
        page.tile = c.tile;
        page.rowsPerStrip = 4;
        page.orientation = c.orientation;
        page.compression = COMPRESSION_LZW;
        if (c.bits == 8) {
            page.samples = 3;
            page.photometric = PHOTOMETRIC_RGB;
        }
        std::vector<std::uint64_t> samples;
        for (std::uint32_t y = 0; y < page.height; ++y)
            for (std::uint32_t x = 0; x < page.width; ++x)
                for (int s = 0; s < page.samples; ++s)
                    samples.push_back((x * 53 + y * 97 + s * 31) % (1u << c.bits));
        const std::vector<std::uint8_t> bytes = test::WriteTiff(page, samples);
        EXPECT_EQ(test::CompareReducedDecode("page.tif", bytes, QSize(3, 2)), "");
        EXPECT_EQ(test::CompareReducedDecode("page.tif", bytes, QSize(100, 4)), "");
    }
}

// A GIF of a few dozen bytes whose screen is huge and whose one frame is a single pixel: the
// picture comes at the box's size, all transparent but for what the pixel adds to its target
// pixel. A frame far outside a tiny screen is clipped away: the picture is the screen.
TEST(LibraryReducedDecode, TinyGifOfAHugeScreenComesAtTheBoxSize) {
    struct Case {
        std::uint16_t screen, left;
        QSize size;
    };
    for (const Case c : {Case{16000, 0, {690, 470}}, Case{1, 12000, {1, 1}}}) {
        SCOPED_TRACE("screen " + std::to_string(c.screen) + ", frame at " + std::to_string(c.left));
        std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
        auto put16 = [&](std::uint16_t v) {
            gif.push_back(static_cast<std::uint8_t>(v));
            gif.push_back(static_cast<std::uint8_t>(v >> 8));
        };
        put16(c.screen);
        put16(c.screen);
        gif.insert(gif.end(), {0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0});  // white, black
        gif.push_back(0x2C);
        put16(c.left);
        put16(c.left);
        put16(1);
        put16(1);
        gif.insert(gif.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});  // one pixel of index 0
        const QImage image = DecodePicture("huge.gif", gif, QSize(690, 470));
        ASSERT_EQ(image.size(), c.size);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_LE(opaque, 1);
    }
}

// Beyond the smallest DCT scale (an eighth), what is still more than twice the box is averaged
// down to it, close to the full picture reduced.
TEST(LibraryReducedDecode, JpegBeyondItsSmallestScaleReducesToTheBox) {
    QImage source(320, 160, QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) source.setPixel(x, y, qRgb(x * 255 / 319, y, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(source.save(&buffer, "JPG", 95));
    const ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size()));
    const QSize box(6, 4);  // an eighth is 40 x 20
    const QImage reduced = DecodePicture("wide.jpg", view, box);
    ASSERT_EQ(reduced.size(), box);
    EXPECT_EQ(
        test::CompareImages(
            reduced.convertToFormat(QImage::Format_RGB32),
            ReduceToFit(DecodePicture("wide.jpg", view), box).convertToFormat(QImage::Format_RGB32),
            4),
        "");
}

}  // namespace
}  // namespace pw
