// Every reader with its own decoding loop, on committed fixtures decoded for a small box: the
// rows it writes (top-down or bottom-up, indexed, grey, with alpha or an icon's mask) reduce to
// what the full picture reduces to.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "ReducedDecode.h"
#include "pictures/PictureFile.h"
#include "support/ImageCompare.h"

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
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const std::vector<std::uint8_t> bytes = test::ReadDataFile(fixture);
        EXPECT_EQ(test::CompareReducedDecode(fixture, bytes, QSize(3, 2)), "");
        // Only one dimension far larger than the box.
        EXPECT_EQ(test::CompareReducedDecode(fixture, bytes, QSize(4, 100)), "");
    }
}

}  // namespace
}  // namespace pw
