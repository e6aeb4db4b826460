// SPDX-License-Identifier: MIT
// Windows bitmaps and packed DIBs: fixtures written by ImageMagick and netpbm, compared with
// ImageMagick's own decoding, and variants no tool writes, built here from the documented
// layout (BITMAPFILEHEADER, BITMAPINFOHEADER and its V4/V5 extensions, RLE8/RLE4 escapes).
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pictures/PictureFile.h"
#include "pictures/dib/Dib.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"

namespace pw {
namespace {

using namespace test;

// The info header of a packed DIB: `headerSize` bytes (40, or V4/V5 with masks at 40..55).
struct DibFields {
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t headerMasks[4] = {};
};

// The info header, then `tail`: masks after a plain header, colour table and bits.
Bytes PackedDib(const DibFields& s, const Bytes& tail) {
    Bytes b(s.headerSize, 0);
    Put32(b, 0, s.headerSize);
    Put32(b, 4, static_cast<std::uint32_t>(s.width));
    Put32(b, 8, static_cast<std::uint32_t>(s.height));
    Put16(b, 12, 1);
    Put16(b, 14, s.bitCount);
    Put32(b, 16, s.compression);
    Put32(b, 32, s.coloursUsed);
    if (s.headerSize >= 56) {
        for (int i = 0; i < 4; ++i) Put32(b, 40 + 4 * i, s.headerMasks[i]);
    }
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// The file header in front of a packed DIB; bits offset 0 means "right after the colour table".
Bytes BmpFile(const Bytes& dib, std::uint32_t bitsOffset) {
    Bytes b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put32(b, 2, static_cast<std::uint32_t>(14 + dib.size()));
    Put32(b, 10, bitsOffset);
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

Bytes Palette(std::initializer_list<std::uint32_t> rgb) {
    Bytes b;
    for (std::uint32_t c : rgb) Put32(b, c & 0xFFFFFF);
    return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

QImage Expected(const std::vector<std::vector<QRgb>>& rows) {
    QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
                 QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, rows[y][x]);
    }
    return image;
}

TEST(BmpReader, DecodesWhatToolsWriteLikeImageMagick) {
    // ImageMagick widens some 5- and 6-bit channels by truncating where we round v * 255 / max,
    // so 16-bit references may differ by one level.
    const struct {
        const char* file;
        const char* reference;
        int tolerance;
    } cases[] = {
        {"rgb24.bmp", "rgb24.png", 0},
        {"rgb24v5.bmp", "rgb24.png", 0},
        {"os2rgb24.bmp", "rgb24.png", 0},
        {"pal8.bmp", "pal8.png", 0},
        {"rle8.bmp", "pal8.png", 0},
        {"os2pal8.bmp", "pal8.png", 0},
        {"pal4.bmp", "pal4.png", 0},
        {"ppm_pal4.bmp", "ppm_pal4.png", 0},
        {"pal1.bmp", "pal1.png", 0},
        {"ppm_os2pal1.bmp", "pal1.png", 0},
        {"ppm_os2rgb24.bmp", "ppm_os2rgb24.png", 0},
        {"rgb565.bmp", "rgb565.png", 1},
        {"rgb555.bmp", "rgb555.png", 1},
        {"argb4444.bmp", "argb4444.png", 0},
        {"argb1555.bmp", "argb1555.png", 1},
        {"argb32v5.bmp", "argb32v5.png", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = ReadDataFile(std::string("bmp/") + c.file);
        const QImage image = DecodeFile(c.file, bytes);
        EXPECT_EQ(
            CompareImages(image, LoadReference(std::string("bmp/") + c.reference), c.tolerance),
            "");
    }
}

// Variants made from the committed fixtures by rewriting a few fields.
TEST(BmpReader, ReadsRewrittenFixtures) {
    const struct {
        const char* name;
        const char* file;
        const char* extension;
        std::function<Bytes(Bytes)> rewrite;
        const char* reference;
    } cases[] = {
        {"top-down rows", "rgb24.bmp", "bmp",
         [](Bytes b) {
             Put32(b, 22, static_cast<std::uint32_t>(-7));
             const std::ptrdiff_t row = 40;  // 13 * 3 padded to 4
             Bytes flipped(b.begin(), b.begin() + 54);
             for (int y = 6; y >= 0; --y) {
                 flipped.insert(flipped.end(), b.begin() + 54 + y * row,
                                b.begin() + 54 + (y + 1) * row);
             }
             return flipped;
         },
         "rgb24.png"},
        {"packed DIB without file header", "pal8.bmp", "dib",
         [](Bytes b) { return Bytes(b.begin() + 14, b.end()); }, "pal8.png"},
        {"bits offset zero", "pal8.bmp", "bmp",
         [](Bytes b) {
             Put32(b, 10, 0);
             return b;
         },
         "pal8.png"},
        {"bits offset past the end", "pal4.bmp", "rle",
         [](Bytes b) {
             Put32(b, 10, 0x7FFFFFFF);
             return b;
         },
         "pal4.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.rewrite(ReadDataFile(std::string("bmp/") + c.file));
        const QImage image = DecodeFile(std::string("x.") + c.extension, bytes);
        EXPECT_EQ(CompareImages(image, LoadReference(std::string("bmp/") + c.reference)), "");
    }
}

constexpr QRgb kC0 = 0xFF000080, kC1 = 0xFF00FF00, kC2 = 0xFFFF0000, kC3 = 0xFFFFFFFF;
const Bytes kFourColours = Palette({0x000080, 0x00FF00, 0xFF0000, 0xFFFFFF});

TEST(BmpReader, DecodesHandBuiltPixels) {
    const struct {
        const char* name;
        DibFields dib;
        Bytes tables;  // masks after a plain header, colour table
        Bytes bits;
        std::vector<std::vector<QRgb>> rows;  // top row first
    } cases[] = {
        {"RLE8 runs, odd absolute run with padding, delta, end of bitmap",
         {40, 5, 3, 8, 1, 4, {}},
         kFourColours,
         {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 1, 1, 3, 0, 1},
         {{kC0, kC0, kC3, kC0, kC0}, {kC0, kC0, kC0, kC0, kC0}, {kC1, kC1, kC2, kC3, kC1}}},
        {"RLE4 alternating run, absolute run, end of line",
         {40, 5, 2, 4, 2, 4, {}},
         kFourColours,
         {5, 0x12, 0, 0, 0, 5, 0x12, 0x30, 0x10, 0, 0, 1},
         {{kC1, kC2, kC3, kC0, kC1}, {kC1, kC2, kC1, kC2, kC1}}},
        {"RLE stream cut short leaves colour 0",
         {40, 3, 2, 8, 1, 4, {}},
         kFourColours,
         {3, 2, 0, 0, 1},
         {{kC0, kC0, kC0}, {kC2, kC2, kC2}}},
        {"OS/2 2.x 64-byte header",
         {64, 2, 1, 24, 0, 0, {}},
         {},
         {0x33, 0x22, 0x11, 0xFF, 0, 0, 0, 0},
         {{0xFF112233, 0xFF0000FF}}},
        {"OS/2 2.x RLE24: runs, end of line, an odd absolute run with its padding",
         {64, 3, 2, 24, 4, 0, {}},
         {},
         {2,    0x33, 0x22, 0x11, 1,    0xCC, 0xBB, 0xAA, 0,    0,    0, 3,
          0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x00, 0, 1},
         {{0xFF030201, 0xFF060504, 0xFF090807}, {0xFF112233, 0xFF112233, 0xFFAABBCC}}},
        {"OS/2 2.x RLE24 cut inside a run's pixel leaves black",
         {64, 2, 1, 24, 4, 0, {}},
         {},
         {1, 0x33, 0x22, 0x11, 1, 0x66},
         {{0xFF112233, 0xFF000000}}},
        {"16 bits default 5-5-5",
         {40, 3, 1, 16, 0, 0, {}},
         {},
         {0x00, 0x7C, 0xE0, 0x03, 0x10, 0x42, 0, 0},
         {{0xFFFF0000, 0xFF00FF00, 0xFF848484}}},
        {"32 bits with an info header are opaque",
         {40, 2, 1, 32, 0, 0, {}},
         {},
         {0x33, 0x22, 0x11, 0x80, 0x33, 0x22, 0x11, 0x00},
         {{0xFF112233, 0xFF112233}}},
        {"32 bits with a V5 alpha mask",
         {124, 2, 1, 32, 0, 0, {0, 0, 0, 0xFF000000}},
         {},
         {0x33, 0x22, 0x11, 0x80, 0x33, 0x22, 0x11, 0x00},
         {{0x80112233, 0x00112233}}},
        {"alpha that is zero everywhere is opaque",
         {124, 1, 1, 32, 3, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
         {},
         {0x33, 0x22, 0x11, 0x00},
         {{0xFF112233}}},
        {"10-10-10 bit fields after an info header",
         {40, 1, 1, 32, 3, 0, {}},
         {0, 0, 0xF0, 0x3F, 0, 0xFC, 0x0F, 0, 0xFF, 0x03, 0, 0},
         {0x00, 0x02, 0xF0, 0x3F},
         {{0xFFFF0080}}},
        {"alpha bit fields after an info header, 4 bits each",
         {40, 1, 1, 16, 6, 0, {}},
         {0, 0xF0, 0, 0, 0, 0x0F, 0, 0, 0xF0, 0, 0, 0, 0x0F, 0, 0, 0},
         {0xA5, 0xF0, 0, 0},
         {{0x55FF00AA}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes dib = PackedDib(c.dib, Concat(c.tables, c.bits));
        EXPECT_EQ(CompareImages(DecodeFile("x.bmp", BmpFile(dib, 0)), Expected(c.rows)), "");
        EXPECT_EQ(
            CompareImages(DecodePackedDib(ByteView(dib.data(), dib.size())), Expected(c.rows)), "");
    }
}

TEST(BmpReader, RefusesBrokenBitmaps) {
    const Bytes rgb24 = ReadDataFile("bmp/rgb24.bmp");
    auto patched = [&](std::size_t at, std::uint32_t value) { return With32(rgb24, at, value); };
    auto rle8 = [](std::int32_t height, const Bytes& bits) {
        return BmpFile(PackedDib({40, 2, height, 8, 1, 4, {}}, Concat(kFourColours, bits)), 0);
    };
    const std::vector<RejectedCase> cases = {
        {"zero bytes", {}, {}, "bmp.not-a-bitmap"},
        {"file header only", Bytes(rgb24.begin(), rgb24.begin() + 14), {}, "bmp.header-cut-short"},
        {"header cut short", Bytes(rgb24.begin(), rgb24.begin() + 40), {}, "bmp.header-cut-short"},
        {"pixel rows cut short",
         Bytes(rgb24.begin(), rgb24.end() - 41),
         {},
         "bmp.pixels-cut-short"},
        {"height far beyond the data", patched(22, 100000), {}, "bmp.pixels-cut-short"},
        {"over the pixel cap", patched(18, 1u << 28) /* 2^28 x 7 rows */, {}, "bmp.too-large"},
        {"zero width", patched(18, 0), {}, "bmp.size-empty"},
        {"unknown header size", patched(14, 8), {}, "bmp.header-size-unknown"},
        {"header size past the end", patched(14, 4000), {}, "bmp.header-cut-short"},
        {"three bits per pixel",
         [&] {
             Bytes b = rgb24;
             Put16(b, 28, 3);
             return b;
         }(),
         {},
         "bmp.bit-count-unknown"},
        {"JPEG compression", patched(30, 4), {}, "bmp.compression-unknown"},
        {"OS/2 2.x Huffman compression",
         PackedDib({64, 1, 1, 24, 3, 0, {}}, Bytes(4, 0)),
         {},
         "bmp.os2-compression-unknown"},
        {"OS/2 2.x RLE24 of 8 bits",
         PackedDib({64, 1, 1, 8, 4, 0, {}}, Bytes(8, 0)),
         {},
         "bmp.rle24-not-24-bits-bottom-up"},
        {"OS/2 2.x RLE24 run past the padded line",
         PackedDib({64, 1, 1, 24, 4, 0, {}}, {2, 1, 2, 3, 0, 1}),
         {},
         "bmp.rle-run-past-line"},
        {"bit fields with 8 bits",
         PackedDib({40, 1, 1, 8, 3, 0, {}}, Bytes(16, 0)),
         {},
         "bmp.bit-fields-below-16-bits"},
        {"RLE8 run past the padded line", rle8(1, {5, 1, 0, 1}), {}, "bmp.rle-run-past-line"},
        {"RLE8 absolute run past the padded line",
         rle8(1, {0, 5, 1, 1, 1, 1, 1, 0}),
         {},
         "bmp.rle-absolute-run-past-line"},
        {"RLE8 delta past the top", rle8(1, {0, 2, 0, 2, 0, 1}), {}, "bmp.rle-delta-past-picture"},
        {"RLE8 run above the top row", rle8(1, {0, 0, 2, 1, 0, 1}), {}, "bmp.rle-run-past-line"},
        {"RLE top-down", rle8(-1, {0, 1}), {}, "bmp.rle8-not-8-bits-bottom-up"},
        {"not a bitmap at all", Bytes{'G', 'I', 'F', '8', '9', 'a'}, {}, "bmp.not-a-bitmap"},
    };
    ExpectRejected([](const Bytes& b) { return DecodeFile("x.dib", b); }, cases,
                   "Bitmap image is not valid");
}

}  // namespace
}  // namespace pw
