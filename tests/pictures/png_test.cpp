// SPDX-License-Identifier: MIT
// The PNG reader against references written by ImageMagick (8-bit RGBA), over every colour
// type, bit depth, tRNS form and Adam7.
#include <gtest/gtest.h>
#include <zlib.h>

#include "OrientationTestSupport.h"
#include "pictures/Readers.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"

namespace pw {
namespace {

using test::CompareImages;
using test::LoadReference;
using test::ReadDataFile;

QImage Read(const test::Bytes& bytes) { return test::DecodeWith(ReadPng, bytes, "x.png"); }
std::string ErrorOf(const test::Bytes& bytes) { return test::ErrorWith(ReadPng, bytes, "x.png"); }

// The check that refuses `bytes` (the error's reason), or "no error".
std::string ReasonOf(const std::vector<std::uint8_t>& bytes) {
    try {
        test::DecodeWith(ReadPng, bytes, "x.png");
    } catch (const PictureError& e) {
        return e.reason();
    }
    return "no error";
}

TEST(PngReader, ReadsEveryColourTypeAndDepth) {
    const char* const names[] = {
        "grey1",       "grey2",          "grey4",      "grey8",       "grey16",   "grey_trns",
        "greyalpha8",  "greyalpha16",    "rgb8",       "rgb16",       "rgb_trns", "rgba8",
        "rgba16",      "palette1",       "palette2",   "palette4",    "palette8", "palette_trns",
        "grey2_adam7", "palette4_adam7", "rgb8_adam7", "rgba8_adam7",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string base = std::string("png/") + name;
        EXPECT_EQ(
            CompareImages(Read(ReadDataFile(base + ".png")), LoadReference(base + ".ref.png")), "");
    }
}

// IHDR starts at byte 8 (length, "IHDR", width, height, ...); its CRC follows the 13 data bytes.
std::vector<std::uint8_t> WithSize(std::vector<std::uint8_t> bytes, std::uint32_t width,
                                   std::uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        bytes[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        bytes[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, bytes.data() + 12, 17));
    for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return bytes;
}

// A chunk put right after IHDR (which ends at byte 33), with its CRC; `declared` overrides the
// length written in front of it.
std::vector<std::uint8_t> WithChunk(std::vector<std::uint8_t> bytes, const char* type,
                                    const std::vector<std::uint8_t>& data,
                                    std::uint32_t declared = 0) {
    std::vector<std::uint8_t> chunk;
    test::PutBe32(chunk, declared ? declared : static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const auto crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, 4 + data.size()));
    test::PutBe32(chunk, crc);
    bytes.insert(bytes.begin() + 33, chunk.begin(), chunk.end());
    return bytes;
}

std::vector<std::uint8_t> ExifOf(int orientation, std::uint16_t type = 3) {
    return test::ExifBlock(0x0112, type, static_cast<std::uint16_t>(orientation));
}

// The eXIf chunk's orientation turns the picture upright, as for JPEG; a damaged or odd one
// counts as 1.
TEST(PngReader, ExifOrientationTurnsThePictureUpright) {
    const std::vector<std::uint8_t> plain = ReadDataFile("png/rgb8.png");
    const QImage stored = Read(plain);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        EXPECT_EQ(CompareImages(Read(WithChunk(plain, "eXIf", ExifOf(orientation))),
                                test::ShownUpright(stored, orientation)),
                  "");
    }
    std::vector<std::uint8_t> cut = ExifOf(6);
    cut.resize(20);
    const std::vector<std::vector<std::uint8_t>> ignored = {
        ExifOf(6, 4), ExifOf(9), cut, {'X', 'X', 0, 42}, {}};
    for (const auto& exif : ignored)
        EXPECT_EQ(CompareImages(Read(WithChunk(plain, "eXIf", exif)), stored), "");
}

TEST(PngReader, BrokenFilesGiveTheirErrors) {
    const std::vector<std::uint8_t> good = ReadDataFile("png/rgb8.png");
    std::vector<std::uint8_t> badCrc = good;
    badCrc[17] ^= 1;  // in IHDR's width, CRC left as it was
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
        std::string reason;
    };
    const Case cases[] = {
        {"zero bytes", {}, "PNG image is not valid", "png.decoder-error"},
        {"not a PNG",
         {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0},
         "PNG image is not valid",
         "png.decoder-error"},
        {"signature only",
         {good.begin(), good.begin() + 8},
         "PNG image is not valid",
         "png.decoder-error"},
        {"cut in the image data",
         {good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)},
         "PNG image is not valid",
         "png.decoder-error"},
        {"header CRC wrong", badCrc, "PNG image is not valid", "png.decoder-error"},
        {"more lines than data", WithSize(good, 13, 500), "PNG image is not valid",
         "png.decoder-error"},
        {"width 0", WithSize(good, 0, 11), "PNG image is not valid", "png.decoder-error"},
        {"over the pixel cap", WithSize(good, 20000, 20000), "PNG image is too large",
         "png.too-large"},
        {"over libpng's limit", WithSize(good, 1u << 30, 1), "PNG image is not valid",
         "png.decoder-error"},
        // 261 bytes whose text or suggested-palette chunk declares about 2 GB: the chunk is
        // skipped unbuffered (the sanitizer build's corpus replay fails the allocation).
        {"text chunk of 2 GB", ReadDataFile("png/text_2gb.png"), "PNG image is not valid",
         "png.decoder-error"},
        {"sPLT chunk of 1.9 GB", ReadDataFile("png/splt_1900mb.png"), "PNG image is not valid",
         "png.decoder-error"},
        {"eXIf chunk of 2 GB", WithChunk(good, "eXIf", ExifOf(6), 0x7FFFFFF0),
         "PNG image is not valid", "png.decoder-error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf(c.bytes), c.message) << c.name;
        EXPECT_EQ(ReasonOf(c.bytes), c.reason) << c.name;
    }
}

}  // namespace
}  // namespace pw
