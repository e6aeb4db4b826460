// The TIFF reader against ImageMagick's reading of the first page. libtiff hands out
// premultiplied pixels, so the comparison is made on premultiplied values: unpremultiplying
// both sides would only compare rounding noise at low alpha.
#include <gtest/gtest.h>

#include "pictures/PictureFile.h"
#include "pictures/Readers.h"
#include "support/ImageCompare.h"

namespace pw {
namespace {

using test::CompareImages;
using test::LoadReference;
using test::ReadDataFile;

QImage Read(const std::vector<std::uint8_t>& bytes) {
    return ReadTiff(PictureInput{bytes, "x.tif", {}});
}

std::string ErrorOf(const std::vector<std::uint8_t>& bytes) {
    return test::DecodeError([&] { Read(bytes); });
}

// The premultiplied values, labelled as plain ARGB so that CompareImages takes them as they are.
QImage Premultiplied(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    out.reinterpretAsFormat(QImage::Format_ARGB32);
    return out;
}

TEST(TiffReader, ReadsTheFirstPageOfEveryKind) {
    struct Case {
        const char* name;
        int tolerance;
    };
    // Tolerance 1 where libtiff's RGBA interface truncates a value that ImageMagick rounds: the
    // 16-bit colour map of palette pictures, and CMYK to RGB.
    const Case cases[] = {
        {"rgb_none", 0},     {"rgb_lzw", 0},    {"rgb_deflate", 0},
        {"rgb_packbits", 0}, {"rgb_planar", 0}, {"rgb_tiled", 0},
        {"rgb16", 0},        {"grey4", 0},      {"grey8", 0},
        {"grey16", 0},       {"palette", 1},    {"bilevel_none", 0},
        {"fax_g3", 0},       {"fax_g3_2d", 0},  {"fax_g4", 0},
        {"cmyk", 1},         {"rgba_assoc", 0}, {"rgba_unassoc", 0},
        {"ycbcr_jpeg", 0},   {"multipage", 1},  // its first page is palette.tif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = std::string("tiff/") + c.name;
        EXPECT_EQ(CompareImages(Premultiplied(Read(ReadDataFile(base + ".tif"))),
                                Premultiplied(LoadReference(base + ".ref.png")), c.tolerance),
                  "");
    }
}

TEST(TiffReader, FaxFilesAreTiff) {
    const QImage image = DecodePicture("page.FAX", ReadDataFile("tiff/fax_g4.tif"));
    EXPECT_EQ(CompareImages(image, LoadReference("tiff/fax_g4.ref.png")), "");
}

// A little-endian, uncompressed 8-bit grey TIFF with one strip of `data`.
std::vector<std::uint8_t> GreyTiff(std::uint32_t width, std::uint32_t height,
                                   const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const std::uint32_t entries = 9;
    const std::uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
    auto tag = [&](std::uint16_t id, std::uint16_t type, std::uint32_t value) {
        put16(id);
        put16(type);
        put32(1);
        if (type == 3) {
            put16(value);
            put16(0);
        } else {
            put32(value);
        }
    };
    put16(entries);
    tag(256, 4, width);
    tag(257, 4, height);
    tag(258, 3, 8);  // bits per sample
    tag(259, 3, 1);  // no compression
    tag(262, 3, 1);  // min-is-black
    tag(273, 4, dataOffset);
    tag(277, 3, 1);       // samples per pixel
    tag(278, 4, height);  // rows per strip
    tag(279, 4, width * height);
    put32(0);  // no next page
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST(TiffReader, HandBuiltGreyStrip) {
    const QImage image = Read(GreyTiff(3, 2, {0, 50, 100, 150, 200, 255}));
    ASSERT_EQ(image.size(), QSize(3, 2));
    const int expected[] = {0, 50, 100, 150, 200, 255};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(image.pixel(i % 3, i / 3), qRgb(expected[i], expected[i], expected[i]));
}

TEST(TiffReader, BrokenFilesGiveTheirErrors) {
    const std::vector<std::uint8_t> good = ReadDataFile("tiff/rgb_lzw.tif");
    const std::vector<std::uint8_t> pixels(6, 128);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    const Case cases[] = {
        {"zero bytes", {}, "TIFF image is not valid"},
        {"not a TIFF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "TIFF image is not valid"},
        {"header only", {good.begin(), good.begin() + 8}, "TIFF image is not valid"},
        {"page outside the file", {'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0}, "TIFF image is not valid"},
        {"strip cut short", GreyTiff(3, 2, {1, 2, 3}), "TIFF image is not valid"},
        {"more lines than data", GreyTiff(3, 500, pixels), "TIFF image is not valid"},
        {"width 0", GreyTiff(0, 2, pixels), "TIFF image is not valid"},
        {"over the pixel cap", GreyTiff(20000, 20000, pixels), "TIFF image is too large"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.bytes), c.message) << c.name;
}

}  // namespace
}  // namespace pw
