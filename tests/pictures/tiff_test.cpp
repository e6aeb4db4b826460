// SPDX-License-Identifier: MIT
// The TIFF reader against ImageMagick's reading of the first page. libtiff hands out
// premultiplied pixels, so the comparison is made on premultiplied values: unpremultiplying
// both sides would only compare rounding noise at low alpha.
#include <gtest/gtest.h>

#include <cmath>

#include "OrientationTestSupport.h"
#include "pictures/PictureFile.h"
#include "pictures/Readers.h"
#include "pictures/kit/RowReducer.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"
#include "support/TiffTestWriter.h"

namespace pw {
namespace {

using test::CompareImages;
using test::LoadReference;
using test::ReadDataFile;

QImage Read(const test::Bytes& bytes) { return test::DecodeWith(ReadTiff, bytes, "x.tif"); }
std::string ErrorOf(const test::Bytes& bytes) { return test::ErrorWith(ReadTiff, bytes, "x.tif"); }

// The check that refuses `bytes` (the error's reason), or "no error".
std::string ReasonOf(const std::vector<std::uint8_t>& bytes) {
    try {
        test::DecodeWith(ReadTiff, bytes, "x.tif");
    } catch (const PictureError& e) {
        return e.reason();
    }
    return "no error";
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
        {"rgb_none", 0},      {"rgb_lzw", 0},        {"rgb_deflate", 0},
        {"rgb_packbits", 0},  {"rgb_planar", 0},     {"rgb_tiled", 0},
        {"rgb16", 0},         {"grey4", 0},          {"grey8", 0},
        {"grey16", 0},        {"palette", 1},        {"bilevel_none", 0},
        {"fax_g3", 0},        {"fax_g3_2d", 0},      {"fax_g4", 0},
        {"cmyk", 1},          {"rgba_assoc", 0},     {"rgba_unassoc", 0},
        {"ycbcr_jpeg", 0},    {"multipage", 1},  // its first page is palette.tif
        {"rgb_tiled_raw", 0}, {"grey_tiled_raw", 0},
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
        std::string reason;
    };
    const Case cases[] = {
        {"zero bytes", {}, "TIFF image is not valid", "tiff.open-failed"},
        {"not a TIFF",
         {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0},
         "TIFF image is not valid",
         "tiff.open-failed"},
        {"header only",
         {good.begin(), good.begin() + 8},
         "TIFF image is not valid",
         "tiff.open-failed"},
        {"page outside the file",
         {'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0},
         "TIFF image is not valid",
         "tiff.open-failed"},
        {"strip cut short", GreyTiff(3, 2, {1, 2, 3}), "TIFF image is not valid",
         "tiff.decoder-error"},
        {"more lines than data", GreyTiff(3, 500, pixels), "TIFF image is not valid",
         "tiff.strips-too-short-for-size"},
        {"width 0", GreyTiff(0, 2, pixels), "TIFF image is not valid", "tiff.open-failed"},
        {"over the pixel cap", GreyTiff(20000, 20000, pixels), "TIFF image is too large",
         "tiff.page-too-large"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf(c.bytes), c.message) << c.name;
        EXPECT_EQ(ReasonOf(c.bytes), c.reason) << c.name;
    }
}

std::uint64_t FloatBits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

std::uint64_t DoubleBits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

// The pixels of row 0, as plain ARGB or as premultiplied values.
std::vector<QRgb> FirstRow(const QImage& image, bool premultiplied = false) {
    const QImage argb = image.convertToFormat(premultiplied ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_ARGB32);
    std::vector<QRgb> row;
    row.reserve(std::size_t(argb.width()));
    for (int x = 0; x < argb.width(); ++x) row.push_back(argb.pixel(x, 0));
    return row;
}

using test::GetTag;
using test::TiffPage;
using test::WriteTiff;

TiffPage Page(std::uint32_t width, std::uint16_t bits, std::uint16_t format = SAMPLEFORMAT_UINT) {
    TiffPage s;
    s.width = width;
    s.bits = bits;
    s.format = format;
    return s;
}

TiffPage WithColour(TiffPage s, std::uint16_t photometric, std::uint16_t samples,
                    std::vector<std::uint16_t> extras = {}) {
    s.photometric = photometric;
    s.samples = samples;
    s.extras = std::move(extras);
    return s;
}

TiffPage Compressed(TiffPage s, std::uint16_t compression, std::uint16_t predictor) {
    s.compression = compression;
    s.predictor = predictor;
    return s;
}

QRgb Grey(int v) { return qRgb(v, v, v); }

// Depths and sample formats that libtiff's RGBA interface refuses, each a row of pixels with
// the extremes and the middle of its range.
TEST(TiffReader, ReadsEveryDepthAndSampleFormat) {
    struct Case {
        const char* name;
        TiffPage page;
        std::vector<std::uint64_t> samples;
        std::vector<QRgb> expected;
        bool premultiplied = false;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        // Unsigned integers scale over the whole range of their depth.
        {"3-bit grey", Page(3, 3), {0, 3, 7}, {Grey(0), Grey(109), Grey(255)}},
        {"12-bit grey", Page(3, 12), {0, 2048, 4095}, {Grey(0), Grey(128), Grey(255)}},
        {"12-bit min-is-white",
         WithColour(Page(2, 12), PHOTOMETRIC_MINISWHITE, 1),
         {0, 4095},
         {Grey(255), Grey(0)}},
        {"24-bit grey", Page(2, 24), {0x800000, 0xFFFFFF}, {Grey(128), Grey(255)}},
        {"32-bit grey", Page(3, 32), {0, 0x80000000, 0xFFFFFFFF}, {Grey(0), Grey(128), Grey(255)}},
        // Signed integers: the most negative black, 0 a middle grey, the most positive white.
        {"signed 8-bit",
         Page(3, 8, SAMPLEFORMAT_INT),
         {0x80, 0, 0x7F},
         {Grey(0), Grey(128), Grey(255)}},
        {"signed 16-bit",
         Page(3, 16, SAMPLEFORMAT_INT),
         {0x8000, 0, 0x7FFF},
         {Grey(0), Grey(128), Grey(255)}},
        {"signed 32-bit",
         Page(3, 32, SAMPLEFORMAT_INT),
         {0x80000000, 0, 0x7FFFFFFF},
         {Grey(0), Grey(128), Grey(255)}},
        {"signed 16-bit, horizontal predictor",
         Compressed(Page(3, 16, SAMPLEFORMAT_INT), COMPRESSION_LZW, PREDICTOR_HORIZONTAL),
         {0x8000, 0, 0x7FFF},
         {Grey(0), Grey(128), Grey(255)}},
        // Floats: 0 to 1 is black to white, anything outside clamped, NaN black.
        {"32-bit float",
         Page(4, 32, SAMPLEFORMAT_IEEEFP),
         {FloatBits(-0.5f), FloatBits(0.25f), FloatBits(1.5f), FloatBits(nan)},
         {Grey(0), Grey(64), Grey(255), Grey(0)}},
        {"16-bit float",
         Page(4, 16, SAMPLEFORMAT_IEEEFP),
         {0xBC00, 0x3400, 0x3C00, 0x7C00},
         {Grey(0), Grey(64), Grey(255), Grey(255)}},  // -1, 0.25, 1, infinity
        {"24-bit float",
         Page(3, 24, SAMPLEFORMAT_IEEEFP),
         {0x3D0000, 0x3E0000, 0x3F0000},
         {Grey(64), Grey(128), Grey(255)}},  // 0.25, 0.5, 1
        {"64-bit float",
         Page(3, 64, SAMPLEFORMAT_IEEEFP),
         {DoubleBits(0), DoubleBits(0.5), DoubleBits(2)},
         {Grey(0), Grey(128), Grey(255)}},
        {"32-bit float, floating-point predictor",
         Compressed(Page(4, 32, SAMPLEFORMAT_IEEEFP), COMPRESSION_ADOBE_DEFLATE,
                    PREDICTOR_FLOATINGPOINT),
         {FloatBits(0), FloatBits(0.25f), FloatBits(0.5f), FloatBits(1)},
         {Grey(0), Grey(64), Grey(128), Grey(255)}},
        {"16-bit float, floating-point predictor",
         Compressed(Page(2, 16, SAMPLEFORMAT_IEEEFP), COMPRESSION_LZW, PREDICTOR_FLOATINGPOINT),
         {0x3800, 0x3C00},
         {Grey(128), Grey(255)}},
        {"float min-is-white",
         WithColour(Page(2, 32, SAMPLEFORMAT_IEEEFP), PHOTOMETRIC_MINISWHITE, 1),
         {FloatBits(0), FloatBits(1)},
         {Grey(255), Grey(0)}},
        // Colour.
        {"12-bit RGB",
         WithColour(Page(2, 12), PHOTOMETRIC_RGB, 3),
         {4095, 0, 0, 0, 2048, 4095},
         {qRgb(255, 0, 0), qRgb(0, 128, 255)}},
        {"12-bit CMYK",
         WithColour(Page(3, 12), PHOTOMETRIC_SEPARATED, 4),
         {0, 0, 0, 0, 4095, 0, 0, 0, 0, 0, 0, 4095},
         {qRgb(255, 255, 255), qRgb(0, 255, 255), qRgb(0, 0, 0)}},
        {"12-bit grey, unassociated alpha",
         WithColour(Page(2, 12), PHOTOMETRIC_MINISBLACK, 2, {EXTRASAMPLE_UNASSALPHA}),
         {4095, 2048, 2048, 4095},
         {qRgba(255, 255, 255, 128), qRgba(128, 128, 128, 255)}},
        {"float RGB, associated alpha",
         WithColour(Page(1, 32, SAMPLEFORMAT_IEEEFP), PHOTOMETRIC_RGB, 4, {EXTRASAMPLE_ASSOCALPHA}),
         {FloatBits(0.5f), FloatBits(0.25f), FloatBits(0.75f), FloatBits(0.5f)},
         {qRgba(128, 64, 128, 128)},  // premultiplied: blue over alpha is clamped to it
         true},
        {"signed 16-bit RGB, an unspecified extra sample",
         WithColour(Page(1, 16, SAMPLEFORMAT_INT), PHOTOMETRIC_RGB, 4, {EXTRASAMPLE_UNSPECIFIED}),
         {0x7FFF, 0, 0x8000, 0x8000},
         {qRgb(255, 128, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image;
        ASSERT_NO_THROW(image = Read(WriteTiff(c.page, c.samples)));
        ASSERT_EQ(image.size(), QSize(static_cast<int>(c.page.width), 1));
        EXPECT_EQ(FirstRow(image, c.premultiplied), c.expected);
    }
}

// Layouts of the common depths that libtiff's RGBA interface leaves out or gets wrong.
TEST(TiffReader, ReadsLayoutsOfTheCommonDepths) {
    struct Case {
        const char* name;
        TiffPage page;
        std::vector<std::uint64_t> samples;
        std::vector<QRgb> expected;
    };
    auto planar = [](TiffPage s) {
        s.planar = true;
        return s;
    };
    TiffPage palette16 = WithColour(Page(2, 16), PHOTOMETRIC_PALETTE, 1);
    palette16.colourMap.assign(std::size_t{3} * 65536, 0);
    palette16.colourMap[300] = 65535;
    palette16.colourMap[65536 + 40000] = 65535;
    const Case cases[] = {
        {"8-bit grey and alpha, planar",
         planar(WithColour(Page(2, 8), PHOTOMETRIC_MINISBLACK, 2, {EXTRASAMPLE_UNASSALPHA})),
         {255, 128, 0, 255},
         {qRgba(255, 255, 255, 128), qRgba(0, 0, 0, 255)}},
        {"8-bit CMYK, planar",
         planar(WithColour(Page(2, 8), PHOTOMETRIC_SEPARATED, 4)),
         {0, 0, 0, 0, 255, 0, 0, 0},
         {qRgb(255, 255, 255), qRgb(0, 255, 255)}},
        {"8-bit CMYK and alpha",
         WithColour(Page(1, 8), PHOTOMETRIC_SEPARATED, 5, {EXTRASAMPLE_UNASSALPHA}),
         {0, 255, 0, 0, 128},
         {qRgba(255, 0, 255, 128)}},
        {"16-bit palette", palette16, {300, 40000}, {qRgb(255, 0, 0), qRgb(0, 255, 0)}},
        {"16-bit RGB and alpha, planar",
         planar(WithColour(Page(1, 16), PHOTOMETRIC_RGB, 4, {EXTRASAMPLE_UNASSALPHA})),
         {65535, 0, 32768, 65535},
         {qRgb(255, 0, 128)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image;
        ASSERT_NO_THROW(image = Read(WriteTiff(c.page, c.samples)));
        EXPECT_EQ(FirstRow(image), c.expected);
    }
}

// A 3-bit palette (a depth the RGBA interface does not take) with a 16-bit colour map, and one
// whose map holds only 8-bit values, which old writers store and readers take as 8-bit.
TEST(TiffReader, ReadsPalettesOfOtherDepths) {
    TiffPage page = WithColour(Page(2, 3), PHOTOMETRIC_PALETTE, 1);
    page.colourMap.assign(24, 0);
    page.colourMap[1] = 65535;      // entry 1: red
    page.colourMap[8 + 7] = 32768;  // entry 7: half green
    EXPECT_EQ(FirstRow(Read(WriteTiff(page, {1, 7}))),
              (std::vector<QRgb>{qRgb(255, 0, 0), qRgb(0, 128, 0)}));
    page.colourMap[1] = 200;
    page.colourMap[8 + 7] = 100;
    EXPECT_EQ(FirstRow(Read(WriteTiff(page, {1, 7}))),
              (std::vector<QRgb>{qRgb(200, 0, 0), qRgb(0, 100, 0)}));
}

// Planes and tiles put together: a 10-bit RGB picture of 17 x 18 pixels in 16 x 16 tiles (four
// tiles, three of them partly outside the picture), each sample in its own plane, compressed.
TEST(TiffReader, ReadsPlanarTiles) {
    TiffPage page =
        Compressed(WithColour(Page(17, 10), PHOTOMETRIC_RGB, 3), COMPRESSION_LZW, PREDICTOR_NONE);
    page.height = 18;
    page.planar = true;
    page.tile = 16;
    std::vector<std::uint64_t> samples;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 17; ++x) {
            samples.push_back(x % 2 ? 1023 : 0);
            samples.push_back(y >= 16 ? 1023 : 0);
            samples.push_back(x == 16 ? 1023 : 0);
        }
    const QImage image = Read(WriteTiff(page, samples));
    ASSERT_EQ(image.size(), QSize(17, 18));
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 17; ++x)
            ASSERT_EQ(image.pixel(x, y),
                      qRgb(x % 2 ? 255 : 0, y >= 16 ? 255 : 0, x == 16 ? 255 : 0))
                << x << "," << y;
}

// Every orientation, through the RGBA interface (8-bit RGB) and through the strip route (12-bit
// grey), against the stored raster turned by the tag's definition.
TEST(TiffReader, OrientationTurnsThePictureUpright) {
    for (const std::uint16_t bits : {8, 12}) {
        TiffPage page = bits == 8 ? WithColour(Page(3, 8), PHOTOMETRIC_RGB, 3) : Page(3, 12);
        page.height = 2;
        page.rowsPerStrip = 2;
        std::vector<std::uint64_t> samples;
        samples.reserve(std::size_t{6} * page.samples);
        for (int i = 0; i < 6 * page.samples; ++i)
            samples.push_back(static_cast<std::uint64_t>(i * 37 % (1 << bits)));
        const QImage stored = Read(WriteTiff(page, samples));
        for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::to_string(bits) + "-bit, orientation " + std::to_string(orientation));
            page.orientation = orientation;
            EXPECT_EQ(CompareImages(Read(WriteTiff(page, samples)),
                                    test::ShownUpright(stored, orientation)),
                      "");
        }
    }
}

// A one-dimensional fax whose data ends early: libtiff warns and stops, and the page shows as
// far as it decoded, the rest blank paper.
TEST(TiffReader, FaxThatEndsEarlyShowsWhatDecoded) {
    TiffPage page = Compressed(WithColour(Page(64, 1), PHOTOMETRIC_MINISWHITE, 1),
                               COMPRESSION_CCITTFAX3, PREDICTOR_NONE);
    page.height = 40;
    page.rowsPerStrip = 40;
    std::vector<std::uint64_t> samples;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) samples.push_back((x / 4 + y) % 3 == 0);  // 1 is black
    std::vector<std::uint8_t> bytes = WriteTiff(page, samples);
    const QImage whole = Read(bytes);
    // Two thirds of the encoded page are lost.
    test::SetTag(bytes, TIFFTAG_STRIPBYTECOUNTS, GetTag(bytes, TIFFTAG_STRIPBYTECOUNTS) / 3);
    QImage part;
    ASSERT_NO_THROW(part = Read(bytes));
    ASSERT_EQ(part.size(), whole.size());
    EXPECT_EQ(CompareImages(part.copy(0, 0, 64, 2), whole.copy(0, 0, 64, 2)), "");
    EXPECT_EQ(part.pixel(0, 39), qRgb(255, 255, 255));
    EXPECT_NE(whole.pixel(0, 39), qRgb(255, 255, 255));
}

// Rows whose samples are all zero are written once as a blank row and repeated: they must look
// as a row of zero samples decoded pixel by pixel looks, in strips and in tiles.
TEST(TiffReader, RowsOfZeroSamplesLookLikeTheirDecode) {
    TiffPage whiteIsZero = WithColour(Page(20, 8), PHOTOMETRIC_MINISWHITE, 1);
    TiffPage palette = WithColour(Page(20, 4), PHOTOMETRIC_PALETTE, 1);
    palette.colourMap.assign(std::size_t{3} * 16, 0);
    palette.colourMap[0] = 65535;  // index 0 is red
    TiffPage planarRgb = WithColour(Page(20, 8), PHOTOMETRIC_RGB, 3);
    planarRgb.planar = true;
    const QRgb white = qRgb(255, 255, 255), red = qRgb(255, 0, 0), black = qRgb(0, 0, 0);
    const struct {
        const char* name;
        TiffPage page;
        QRgb blank;
    } cases[] = {{"min-is-white", whiteIsZero, white},
                 {"palette", palette, red},
                 {"planar RGB", planarRgb, black}};
    for (const auto& c : cases) {
        for (const std::uint32_t tile : {0u, 16u}) {
            SCOPED_TRACE(std::string(c.name) + (tile ? ", tiles" : ", strips"));
            TiffPage page = c.page;
            page.height = 40;
            page.rowsPerStrip = tile ? 1 : 8;
            page.tile = tile;
            // Row 0 holds samples of 1, every other row zeros.
            std::vector<std::uint64_t> samples(std::size_t{20} * 40 * page.samples, 0);
            for (std::size_t i = 0; i < std::size_t{20} * page.samples; ++i) samples[i] = 1;
            QImage image;
            ASSERT_NO_THROW(image = Read(WriteTiff(page, samples)));
            ASSERT_EQ(image.size(), QSize(20, 40));
            EXPECT_NE(image.pixel(0, 0), c.blank);
            for (int y : {1, 7, 8, 20, 39})
                for (int x : {0, 19}) EXPECT_EQ(image.pixel(x, y), c.blank) << x << "," << y;
        }
    }
}

TEST(TiffReader, BrokenSampleDataGivesItsError) {
    const TiffPage grey12 = Page(64, 12);
    const std::vector<std::uint64_t> samples(64, 1000);
    std::vector<std::uint8_t> cutShort = WriteTiff(grey12, samples);
    // The strip moved to 20 bytes before the end of the file: 96 bytes needed.
    test::SetTag(cutShort, TIFFTAG_STRIPOFFSETS, static_cast<std::uint32_t>(cutShort.size() - 20));
    std::vector<std::uint8_t> garbled = WriteTiff(Compressed(grey12, COMPRESSION_LZW, 0), samples);
    // The LZW data follows the header. (libtiff refuses this file already at open,
    // tiff.open-failed, before the strip is decoded.)
    std::fill(garbled.begin() + 8, garbled.begin() + 40, 0xFF);
    TiffPage tiled = grey12;
    tiled.width = 16;
    tiled.tile = 16;
    std::vector<std::uint8_t> hugeTile = WriteTiff(tiled, std::vector<std::uint64_t>(256, 7));
    test::SetTag(hugeTile, TIFFTAG_TILEWIDTH, 32768);
    test::SetTag(hugeTile, TIFFTAG_TILELENGTH, 32768);
    TiffPage complex = Page(2, 32);
    complex.format = SAMPLEFORMAT_COMPLEXINT;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
        std::string reason;
    };
    const Case cases[] = {
        {"12-bit strip cut short", cutShort, "TIFF image is not valid", "tiff.decoder-error"},
        {"12-bit LZW strip garbled", garbled, "TIFF image is not valid", "tiff.open-failed"},
        // 32768 x 32768 12-bit samples for a 16 x 1 picture: refused before any allocation.
        {"a tile of 1.5 GB", hugeTile, "TIFF image is too large", "tiff.block-too-large"},
        {"complex samples", WriteTiff(complex, {0, 0}), "TIFF image is not supported",
         "tiff.depth-unsupported"},
        {"a 33-bit depth", WriteTiff(Page(1, 33), {0}), "TIFF image is not supported",
         "tiff.depth-unsupported"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf(c.bytes), c.message) << c.name;
        EXPECT_EQ(ReasonOf(c.bytes), c.reason) << c.name;
    }
}

// A whole strip is allocated before it is decoded, so a strip stored in a few bytes may not
// claim hundreds of megabytes; a strip packed as tightly as its codec allows still reads.
TEST(TiffReader, StripsStoredInTooFewBytesForTheirSize) {
    const std::vector<std::uint8_t> emptyDeflate = {0x78, 0x9c, 0x03, 0x00, 0, 0, 0, 1};
    struct Case {
        const char* name;
        std::uint16_t compression;
    };
    for (const Case& c : {Case{"deflate", COMPRESSION_ADOBE_DEFLATE}, Case{"LZW", COMPRESSION_LZW},
                          Case{"PackBits", COMPRESSION_PACKBITS}}) {
        // One strip of 65536 x 4096 grey (256 MB) in 8 bytes.
        std::vector<std::uint8_t> tiny = GreyTiff(65536, 4096, emptyDeflate);
        test::SetTag(tiny, TIFFTAG_COMPRESSION, c.compression);
        test::SetTag(tiny, TIFFTAG_STRIPBYTECOUNTS, 8);
        EXPECT_EQ(ErrorOf(tiny), "TIFF image is not valid") << c.name;
        EXPECT_EQ(ReasonOf(tiny), "tiff.strips-too-short-for-size") << c.name;

        TiffPage zeros = Compressed(Page(1024, 8), c.compression, PREDICTOR_NONE);
        zeros.height = 1024;
        zeros.rowsPerStrip = 1024;
        const std::vector<std::uint8_t> packed =
            WriteTiff(zeros, std::vector<std::uint64_t>(std::size_t{1024} * 1024, 0));
        QImage image;
        ASSERT_NO_THROW(image = Read(packed)) << c.name;
        EXPECT_EQ(image.size(), QSize(1024, 1024)) << c.name;
    }
}

// A page of `samples` 8-bit samples per pixel in one strip, written row by row by libtiff (the
// fixture writer holds every sample as 64 bits, too much for a page this size).
std::vector<std::uint8_t> OneStripPage(std::uint32_t width, std::uint32_t height,
                                       std::uint16_t samples, std::uint16_t compression,
                                       bool planar) {
    test::detail::MemoryFile file;
    TIFF* tiff =
        TIFFClientOpen("fixture", "w", &file, test::detail::MemRead, test::detail::MemWrite,
                       test::detail::MemSeek, test::detail::MemClose, test::detail::MemSize,
                       test::detail::MemMap, test::detail::MemUnmap);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<std::uint8_t> row(std::size_t{width} * (planar ? 1 : samples));
    for (int plane = 0; plane < (planar ? samples : 1); ++plane) {
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::size_t x = 0; x < row.size(); ++x)
                row[x] =
                    static_cast<std::uint8_t>((x / 7 + y / 5 + std::size_t(plane) * 40) & 0xFF);
            TIFFWriteScanline(tiff, row.data(), y, static_cast<std::uint16_t>(plane));
        }
    }
    TIFFClose(tiff);
    return file.bytes;
}

// One strip decoding to far more than a strip may be decoded whole: read row by row with every
// codec that decodes a row at a time, into the same picture as the page read whole.
TEST(TiffReader, OneHugeStripIsReadRowByRow) {
    constexpr std::uint32_t kSide = 4200;  // 17.6 MB of grey in the strip
    QImage expected(kSide, kSide, QImage::Format_Grayscale8);
    for (std::uint32_t y = 0; y < kSide; ++y) {
        std::uint8_t* line = expected.scanLine(static_cast<int>(y));
        for (std::uint32_t x = 0; x < kSide; ++x)
            line[x] = static_cast<std::uint8_t>((x / 7 + y / 5) & 0xFF);
    }
    const QSize box(300, 200);
    const QImage reference = ReduceToFit(expected, box);
    struct Case {
        const char* name;
        std::uint16_t compression;
    };
    for (const Case& c : {Case{"none", COMPRESSION_NONE}, Case{"PackBits", COMPRESSION_PACKBITS},
                          Case{"LZW", COMPRESSION_LZW}, Case{"deflate", COMPRESSION_ADOBE_DEFLATE},
                          Case{"zstd", COMPRESSION_ZSTD}, Case{"LZMA", COMPRESSION_LZMA}}) {
        SCOPED_TRACE(c.name);
        if (!TIFFIsCODECConfigured(c.compression)) continue;
        const std::vector<std::uint8_t> file = OneStripPage(kSide, kSide, 1, c.compression, false);
        QImage image;
        ASSERT_NO_THROW(image = test::DecodeWith(ReadTiff, file, "x.tif", box));
        EXPECT_EQ(CompareImages(image.convertToFormat(QImage::Format_RGB32),
                                reference.convertToFormat(QImage::Format_RGB32), 1),
                  "");
    }
}

// What cannot be read a row at a time is refused before its strip is allocated; a codec libtiff
// does not know is refused before anything is sized for it.
TEST(TiffReader, HugeStripsThatCannotBeReadByRowAreRefused) {
    // Separate planes: libtiff would restart one plane's strip for every row of the next.
    std::vector<std::uint8_t> planar = OneStripPage(16, 16, 2, COMPRESSION_ADOBE_DEFLATE, true);
    for (const int tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP})
        test::SetTag(planar, static_cast<std::uint16_t>(tag), 8192);
    test::SetTag(planar, TIFFTAG_COMPRESSION, COMPRESSION_ZSTD);  // no bound on its expansion
    if (TIFFIsCODECConfigured(COMPRESSION_ZSTD)) {
        EXPECT_EQ(ErrorOf(planar), "TIFF image is too large");
        EXPECT_EQ(ReasonOf(planar), "tiff.huge-strip-of-planes");
    }
    std::vector<std::uint8_t> unknown = GreyTiff(16384, 16384, {1, 2, 3, 4});
    test::SetTag(unknown, TIFFTAG_COMPRESSION, 42);  // no codec has this number
    EXPECT_EQ(ErrorOf(unknown), "TIFF image is not valid");
    EXPECT_EQ(ReasonOf(unknown), "tiff.compression-unknown");
}

// The CRC-32 that closes an xz block header.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A 64 x 64 8-bit grey page in one strip written by libtiff's codec, then retouched.
struct CodecPage {
    std::vector<std::uint8_t> bytes;
    std::size_t stream = 0;  // where the strip's stored stream starts
    QImage shown;            // what the page shows before it is retouched

    explicit CodecPage(std::uint16_t compression) {
        TiffPage page = Compressed(Page(64, 8), compression, PREDICTOR_NONE);
        page.height = 64;
        page.rowsPerStrip = 64;
        std::vector<std::uint64_t> samples;
        samples.reserve(std::size_t{64} * 64);
        for (int i = 0; i < 64 * 64; ++i)
            samples.push_back(static_cast<std::uint64_t>(i * 7 % 251));
        bytes = WriteTiff(page, samples);
        stream = GetTag(bytes, TIFFTAG_STRIPOFFSETS);
        shown = Read(bytes);
    }

    // The xz stream's one block: its LZMA2 dictionary, given as the filter's property byte.
    CodecPage& dictionary(std::uint8_t property) {
        std::uint8_t* header = bytes.data() + stream + 12;
        // 12 bytes: size, flags, libtiff's delta filter (3) with its distance, LZMA2 (0x21)
        // with its dictionary, the CRC.
        EXPECT_EQ(header[0], 2);
        EXPECT_EQ(header[1], 1);  // two filters
        EXPECT_EQ(header[2], 3);
        EXPECT_EQ(header[5], 0x21);
        header[7] = property;
        const std::uint32_t crc = Crc32(header, 8);
        for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        return *this;
    }
    // The zstd frame's window descriptor (libtiff does not write the content size).
    CodecPage& window(std::uint8_t descriptor) {
        EXPECT_EQ(bytes[stream + 4] & 0x20, 0);  // not a single segment: a window byte follows
        bytes[stream + 5] = descriptor;
        return *this;
    }
    // The page declared 16384 x 4096, one strip of 64 MB (read row by row), over the same data.
    CodecPage& huge() {
        test::SetTag(bytes, TIFFTAG_IMAGEWIDTH, 16384);
        test::SetTag(bytes, TIFFTAG_IMAGELENGTH, 4096);
        test::SetTag(bytes, TIFFTAG_ROWSPERSTRIP, 4096);
        return *this;
    }
    // A second zstd frame after the first, asking a window of `descriptor`: libtiff's decoder
    // goes on into it when the first frame leaves the strip short.
    CodecPage& secondFrame(std::uint8_t descriptor) {
        const std::uint32_t stored = GetTag(bytes, TIFFTAG_STRIPBYTECOUNTS);
        // The strip moves to the end of the file, where it can grow.
        std::vector<std::uint8_t> strip(
            bytes.begin() + static_cast<std::ptrdiff_t>(stream),
            bytes.begin() + static_cast<std::ptrdiff_t>(stream + stored));
        const std::vector<std::uint8_t> frame = {
            0x28, 0xB5, 0x2F, 0xFD, 0x00, descriptor, 0x01, 0x00, 0x00};  // one empty last block
        strip.insert(strip.end(), frame.begin(), frame.end());
        stream = bytes.size();
        test::SetTag(bytes, TIFFTAG_STRIPOFFSETS, static_cast<std::uint32_t>(stream));
        test::SetTag(bytes, TIFFTAG_STRIPBYTECOUNTS, static_cast<std::uint32_t>(strip.size()));
        bytes.insert(bytes.end(), strip.begin(), strip.end());
        return *this;
    }
};

// Files that real writers make or that the format allows, and hostile ones whose decode would
// cost far more than their size: each is shown as expected or refused with its message.
TEST(TiffReader, PagesShownOrRefusedByWhatTheyHold) {
    auto planar = [](TiffPage s) {
        s.planar = true;
        return s;
    };
    const TiffPage rgb2 = WithColour(Page(3, 2), PHOTOMETRIC_RGB, 3);
    const TiffPage rgb4 = WithColour(Page(3, 4), PHOTOMETRIC_RGB, 3);
    const TiffPage cmyk16 = WithColour(Page(3, 16), PHOTOMETRIC_SEPARATED, 4);
    const std::vector<QRgb> rgbRow = {qRgb(255, 0, 85), qRgb(0, 170, 255), qRgb(85, 85, 85)};
    const std::vector<std::uint64_t> rgb2Samples = {3, 0, 1, 0, 2, 3, 1, 1, 1};
    const std::vector<std::uint64_t> rgb4Samples = {15, 0, 5, 0, 10, 15, 5, 5, 5};
    const std::vector<std::uint64_t> cmyk16Samples = {0, 0, 0, 0, 65535, 0, 0, 0, 0, 0, 0, 65535};
    const std::vector<QRgb> cmykRow = {qRgb(255, 255, 255), qRgb(0, 255, 255), qRgb(0, 0, 0)};
    struct Shown {
        const char* name;
        TiffPage page;
        std::vector<std::uint64_t> samples;
        std::vector<QRgb> row;
    };
    const Shown shown[] = {
        {"2-bit RGB", rgb2, rgb2Samples, rgbRow},
        {"2-bit RGB, planar", planar(rgb2), rgb2Samples, rgbRow},
        {"4-bit RGB", rgb4, rgb4Samples, rgbRow},
        {"4-bit RGB, planar", planar(rgb4), rgb4Samples, rgbRow},
        {"16-bit CMYK", cmyk16, cmyk16Samples, cmykRow},
        {"16-bit CMYK, planar", planar(cmyk16), cmyk16Samples, cmykRow},
    };
    for (const Shown& c : shown) {
        QImage image;
        EXPECT_NO_THROW(image = Read(WriteTiff(c.page, c.samples))) << c.name;
        EXPECT_EQ(FirstRow(image), c.row) << c.name;
    }

    std::vector<std::uint8_t> iccLab =
        WriteTiff(WithColour(Page(1, 8), PHOTOMETRIC_RGB, 3), {0, 0, 0});
    test::SetTag(iccLab, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_ICCLAB);
    std::vector<std::uint8_t> undefinedPhotometric = iccLab;
    test::SetTag(undefinedPhotometric, TIFFTAG_PHOTOMETRIC, 99);
    TiffPage fax = Compressed(WithColour(Page(64, 1), PHOTOMETRIC_MINISWHITE, 1),
                              COMPRESSION_CCITTFAX4, PREDICTOR_NONE);
    fax.height = 64;
    fax.rowsPerStrip = 64;
    // A fax page claiming 5633 samples a pixel, as the fuzzer found: 6.9 MB rows of one bit
    // each, every one cleared and read for nothing.
    std::vector<std::uint8_t> faxOfSamples =
        WriteTiff(fax, std::vector<std::uint64_t>(std::size_t{64} * 64, 0));
    test::SetTag(faxOfSamples, TIFFTAG_SAMPLESPERPIXEL, 5633);
    test::SetTag(faxOfSamples, TIFFTAG_IMAGEWIDTH, 9768);
    test::SetTag(faxOfSamples, TIFFTAG_IMAGELENGTH, 4351);
    test::SetTag(faxOfSamples, TIFFTAG_ROWSPERSTRIP, 4351);
    std::vector<std::uint8_t> jpeg2000 = GreyTiff(2, 2, {1, 2, 3, 4});
    test::SetTag(jpeg2000, TIFFTAG_COMPRESSION, COMPRESSION_JP2000);
    struct Refused {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
        std::string reason;
    };
    std::vector<Refused> refused = {
        {"ICC L*a*b*", iccLab, "TIFF image is not supported", "tiff.rgba-refused-page"},
        {"an undefined photometric interpretation", undefinedPhotometric, "TIFF image is not valid",
         "tiff.photometric-unknown"},
        {"a fax of many samples a pixel", faxOfSamples, "TIFF image is not valid",
         "tiff.fax-of-many-samples"},
        {"JPEG 2000, which libtiff has no codec for", jpeg2000, "TIFF image is not supported",
         "tiff.codec-not-built-in"},
    };
    {
        // A separated page of inks other than CMYK (the fixture writer sets no InkSet).
        test::detail::MemoryFile file;
        TIFF* tiff =
            TIFFClientOpen("fixture", "w", &file, test::detail::MemRead, test::detail::MemWrite,
                           test::detail::MemSeek, test::detail::MemClose, test::detail::MemSize,
                           test::detail::MemMap, test::detail::MemUnmap);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 1);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_MULTIINK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
        std::uint8_t pixel[4] = {};
        TIFFWriteEncodedStrip(tiff, 0, pixel, 4);
        TIFFClose(tiff);
        refused.push_back({"inks other than CMYK", file.bytes, "TIFF image is not supported",
                           "tiff.inks-not-cmyk"});
    }
    if (TIFFIsCODECConfigured(COMPRESSION_LZMA)) {
        // 0x25: 3 x 2^29, 1.5 GB; 0x1C: 64 MB (what xz -9 writes); the page asks 64 KB.
        CodecPage big(COMPRESSION_LZMA), xz9(COMPRESSION_LZMA), xz9huge(COMPRESSION_LZMA);
        refused.push_back({"LZMA asking a 1.5 GB dictionary", big.dictionary(0x25).bytes,
                           "TIFF image is too large", "tiff.codec-buffer-too-large"});
        EXPECT_EQ(CompareImages(Read(xz9.dictionary(0x1C).bytes), xz9.shown), "")
            << "a 64 MB dictionary for a strip of 4 KB";
        refused.push_back({"LZMA filling a 64 MB dictionary", xz9huge.dictionary(0x1C).huge().bytes,
                           "TIFF image is too large", "tiff.codec-buffer-too-large"});
    }
    if (TIFFIsCODECConfigured(COMPRESSION_ZSTD)) {
        // 0x88: a window of 2^27, 128 MB (zstd --long=27); 0x98: 2^29.
        CodecPage level22(COMPRESSION_ZSTD), long27(COMPRESSION_ZSTD), second(COMPRESSION_ZSTD);
        EXPECT_EQ(CompareImages(Read(level22.window(0x88).bytes), level22.shown), "")
            << "a 128 MB window for a strip of 4 KB";
        refused.push_back({"zstd filling a 128 MB window", long27.window(0x88).huge().bytes,
                           "TIFF image is too large", "tiff.codec-buffer-too-large"});
        refused.push_back({"zstd, a second frame asking 512 MB", second.secondFrame(0x98).bytes,
                           "TIFF image is too large", "tiff.codec-buffer-too-large"});
    }
    for (const Refused& c : refused) {
        EXPECT_EQ(ErrorOf(c.bytes), c.message) << c.name;
        EXPECT_EQ(ReasonOf(c.bytes), c.reason) << c.name;
    }
}

}  // namespace
}  // namespace pw
