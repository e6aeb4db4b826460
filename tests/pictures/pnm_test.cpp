// SPDX-License-Identifier: MIT
// Portable bitmaps, graymaps and pixmaps (P1 to P6) written by netpbm and ImageMagick, compared
// with ImageMagick's decoding; header variants built here from the netpbm format description.
#include <gtest/gtest.h>

#include <QImage>
#include <cstddef>
#include <string>
#include <vector>

#include "pictures/PictureFile.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"

namespace pw {
namespace {

using namespace test;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// A literal's bytes, the zeros inside it included.
template <std::size_t N>
Bytes Text(const char (&s)[N]) {
    return Bytes(s, s + N - 1);
}

TEST(PnmReader, DecodesWhatToolsWriteLikeImageMagick) {
    const struct {
        const char* file;
        const char* reference;
    } cases[] = {
        {"rgb.ppm", "rgb.png"},
        {"rgb_plain.ppm", "rgb.png"},
        {"gray.pgm", "gray.png"},
        {"gray_plain.pgm", "gray.png"},
        {"mono.pbm", "mono.png"},
        {"mono_plain.pbm", "mono.png"},
        {"rgb16.ppm", "rgb16.png"},
        {"gray1000.pgm", "gray1000.png"},
        {"rgb7.ppm", "rgb7.png"},
        {"rgb7_plain.ppm", "rgb7.png"},
        {"rgb40000_plain.ppm", "rgb40000_plain.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QImage image = DecodeFile(c.file, ReadDataFile(std::string("pnm/") + c.file));
        EXPECT_EQ(CompareImages(image, LoadReference(std::string("pnm/") + c.reference)), "");
    }
}

// The raster of rgb.ppm behind headers written in the other ways netpbm allows.
TEST(PnmReader, AcceptsEveryHeaderLayout) {
    const Bytes original = ReadDataFile("pnm/rgb.ppm");
    const Bytes raster(original.end() - std::ptrdiff_t{13} * 7 * 3, original.end());
    const QImage reference = LoadReference("pnm/rgb.png");
    const struct {
        const char* name;
        const char* header;
        const char* file;
    } cases[] = {
        {"comments between and inside tokens' gaps", "P6\n# made by hand\n13 # width\n\t7\n255\n",
         "x.ppm"},
        {"comment right after maxval ends the header", "P6 13 7 255# to the end of the line\n",
         "x.ppm"},
        {"CR line ends and form feeds", "P6\r13\f7\r255\r", "x.ppm"},
        {"a pixmap named as a bitmap", "P6 13 7 255\n", "x.PBM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = Text(c.header);
        bytes.insert(bytes.end(), raster.begin(), raster.end());
        EXPECT_EQ(CompareImages(DecodeFile(c.file, bytes), reference), "");
    }
}

TEST(PnmReader, ScalesSamplesWithRounding) {
    const struct {
        const char* name;
        Bytes bytes;
        std::vector<int> grey;  // expected 8-bit levels
    } cases[] = {
        {"maxval 1", Text("P2 3 1 1 0 1 1"), {0, 255, 255}},
        {"maxval 2 rounds half up", Text("P2 3 1 2 0 1 2"), {0, 128, 255}},
        {"maxval 65535, big-endian",
         Bytes{'P', '5', ' ', '3', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n', 0x00, 0x80, 0x80,
               0x80, 0xFF, 0xFF},
         {0, 128, 255}},
        {"values above maxval are full", Text("P2 2 1 10 11 65535"), {255, 255}},
        {"plain bitmap digits without spaces", Text("P1 3 1 101"), {0, 255, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = DecodeFile("x.pgm", c.bytes);
        ASSERT_EQ(image.width(), static_cast<int>(c.grey.size()));
        for (int x = 0; x < image.width(); ++x) EXPECT_EQ(qGray(image.pixel(x, 0)), c.grey[x]);
    }
}

TEST(PnmReader, RefusesBrokenFiles) {
    const Bytes rgb = ReadDataFile("pnm/rgb.ppm");
    const std::vector<RejectedCase> cases = {
        {"zero bytes", {}, {}, "pnm.magic-unknown"},
        {"unknown magic", Text("P7 1 1 255\n\0\0\0"), {}, "pnm.magic-unknown"},
        {"header cut short", Text("P6 13 7"), {}, "pnm.number-missing"},
        {"raster cut short", Bytes(rgb.begin(), rgb.end() - 1), {}, "pnm.samples-too-short"},
        {"no space after maxval", Text("P5 1 1 255x"), {}, "pnm.header-not-ended"},
        {"zero width", Text("P5 0 1 255\n\0"), {}, "pnm.size-out-of-range"},
        {"maxval zero", Text("P5 1 1 0\n\0"), {}, "pnm.maxval-zero"},
        {"maxval above 65535", Text("P5 1 1 65536\n\0\0"), {}, "pnm.number-too-large"},
        {"over the pixel cap", Text("P4 65536 65536\n"), {}, "pnm.size-out-of-range"},
        {"width beyond 32 bits", Text("P4 99999999999 1\n"), {}, "pnm.number-too-large"},
        {"plain raster cut short", Text("P3 2 1 255 1 2 3 4 5"), {}, "pnm.samples-too-short"},
        {"plain bitmap with a 2", Text("P1 2 1 1 2"), {}, "pnm.bit-invalid"},
        {"letters in a plain raster", Text("P2 2 1 255 1 x"), {}, "pnm.number-missing"},
    };
    ExpectRejected([](const Bytes& b) { return DecodeFile("x.ppm", b); }, cases,
                   "Portable pixmap is not valid");
}

}  // namespace
}  // namespace pw
