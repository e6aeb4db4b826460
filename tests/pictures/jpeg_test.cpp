// SPDX-License-Identifier: MIT
// The JPEG reader against djpeg of the same libjpeg-turbo: the same decoder with the same
// settings, so the pixels must agree exactly (tolerance 0).
#include <gtest/gtest.h>

#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "OrientationTestSupport.h"
#include "pictures/Readers.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"

namespace pw {
namespace {

using test::CompareImages;
using test::LoadReference;
using test::ReadDataFile;

QImage Read(const std::vector<std::uint8_t>& bytes, QSize fit = {}) {
    return test::DecodeWith(ReadJpeg, bytes, "x.jpg", fit);
}

std::string ErrorOf(const std::vector<std::uint8_t>& bytes) {
    return test::DecodeError([&] { Read(bytes); });
}

// The check that refuses `bytes` (the error's reason), or "no error".
std::string ReasonOf(const std::vector<std::uint8_t>& bytes) {
    try {
        test::DecodeWith(ReadJpeg, bytes, "x.jpg");
    } catch (const PictureError& e) {
        return e.reason();
    }
    return "no error";
}

std::string JpegError(int code) { return "JPEG error #" + std::to_string(code); }

TEST(JpegReader, DecodesEveryKindLikeDjpeg) {
    struct Case {
        const char* file;
        const char* reference;
        QSize fit;
    };
    const Case cases[] = {
        {"baseline.jpg", "baseline.ref.png", {}},
        {"progressive.jpg", "progressive.ref.png", {}},
        {"grey.jpg", "grey.ref.png", {}},
        {"grey_progressive.jpg", "grey_progressive.ref.png", {}},
        {"restart_444.jpg", "restart_444.ref.png", {}},  // a restart marker every MCU row
        {"rgb.jpg", "rgb.ref.png", {}},                  // stored as RGB, not YCbCr
        {"cmyk_adobe.jpg", "cmyk_adobe.ref.png", {}},
        {"ycck_adobe.jpg", "ycck_adobe.ref.png", {}},
        {"cmyk_imagemagick.jpg", "cmyk_imagemagick.ref.png", {}},
        // DCT scaling: the smallest of 1/8, 1/4, 1/2 that still covers the box (45 x 29 here).
        {"baseline.jpg", "baseline_quarter.ref.png", {10, 7}},  // 1/8 would be 6 x 4
        {"baseline.jpg", "baseline_half.ref.png", {23, 15}},    // 1/4 would be 12 x 8
        {"baseline.jpg", "baseline.ref.png", {24, 15}},         // 1/2 is 23 wide: too small
        {"baseline.jpg", "baseline.ref.png", {45, 29}},         // the box is the picture
        {"baseline.jpg", "baseline.ref.png", {400, 300}},       // never enlarged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " fit " + std::to_string(c.fit.width()) + "x" +
                     std::to_string(c.fit.height()));
        const QImage image = Read(ReadDataFile(std::string("jpeg/") + c.file), c.fit);
        EXPECT_EQ(CompareImages(image, LoadReference(std::string("jpeg/") + c.reference)), "");
    }
}

// Without the Adobe marker CMYK is still taken as inverted (0 = full ink), as the writers of
// such files mean it. The fixture is one flat colour at quality 100, which libjpeg reproduces
// exactly.
TEST(JpegReader, PlainCmykIsInvertedLikeAdobes) {
    const QImage image = Read(ReadDataFile("jpeg/cmyk_plain_flat.jpg"));
    ASSERT_EQ(image.size(), QSize(8, 8));
    // C 0x40, M 0x80, Y 0xC0, K 0x20: R = C K / 255 and so on.
    const QRgb expected = qRgb(8, 16, 24);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
}

// Data that ends too early is only a warning: the decoded part is shown at the full size.
TEST(JpegReader, TruncatedDataShowsTheDecodedPart) {
    std::vector<std::uint8_t> bytes = ReadDataFile("jpeg/baseline.jpg");
    bytes.resize(bytes.size() - 200);  // well into the second MCU row
    QImage image;
    ASSERT_NO_THROW(image = Read(bytes));
    const QImage reference = LoadReference("jpeg/baseline.ref.png");
    ASSERT_EQ(image.size(), reference.size());
    // The first MCU row does not depend on any later data.
    EXPECT_EQ(CompareImages(image.copy(0, 0, 45, 8), reference.copy(0, 0, 45, 8)), "");
}

// Both fixtures have their SOF marker (FF C0 or FF C2) at byte 158.
std::vector<std::uint8_t> WithSize(std::vector<std::uint8_t> bytes, int width, int height) {
    const std::size_t sof = 158;
    EXPECT_TRUE(bytes.at(sof + 1) == 0xC0 || bytes.at(sof + 1) == 0xC2);
    bytes[sof + 5] = static_cast<std::uint8_t>(height >> 8);
    bytes[sof + 6] = static_cast<std::uint8_t>(height);
    bytes[sof + 7] = static_cast<std::uint8_t>(width >> 8);
    bytes[sof + 8] = static_cast<std::uint8_t>(width);
    return bytes;
}

// The last scan of the progressive fixture repeated until the file has 600 scans: libjpeg only
// warns about such a progression, so the reader's own limit must stop it.
std::vector<std::uint8_t> WithManyScans() {
    std::vector<std::uint8_t> bytes = ReadDataFile("jpeg/progressive.jpg");
    std::size_t lastScan = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) lastScan = i;
    const std::vector<std::uint8_t> scan(bytes.begin() + std::ptrdiff_t(lastScan),
                                         bytes.end() - 2);  // no EOI
    bytes.resize(bytes.size() - 2);
    for (int i = 0; i < 600; ++i) bytes.insert(bytes.end(), scan.begin(), scan.end());
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    return bytes;
}

TEST(JpegReader, BrokenFilesGiveTheirErrors) {
    const std::vector<std::uint8_t> good = ReadDataFile("jpeg/baseline.jpg");
    const std::vector<std::uint8_t> progressive = ReadDataFile("jpeg/progressive.jpg");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
        std::string reason;
    };
    const Case cases[] = {
        {"zero bytes", {}, JpegError(JERR_INPUT_EMPTY), "jpeg.decoder-error"},
        {"not a JPEG",
         {'G', 'I', 'F', '8', '9', 'a', 0, 0},
         JpegError(JERR_NO_SOI),
         "jpeg.decoder-error"},
        {"cut in the tables",
         {good.begin(), good.begin() + 300},
         JpegError(JERR_SOF_NO_SOS),
         "jpeg.decoder-error"},
        {"width 0", WithSize(good, 0, 29), JpegError(JERR_EMPTY_IMAGE), "jpeg.decoder-error"},
        {"over the pixel cap", WithSize(good, 65000, 65000), "JPEG image is too large",
         "jpeg.too-large"},
        // Within the pixel cap, but its coefficient buffer would exceed libjpeg's memory limit.
        {"progressive 16000 x 16000", WithSize(progressive, 16000, 16000),
         JpegError(JERR_NO_BACKING_STORE), "jpeg.decoder-error"},
        {"600 scans", WithManyScans(), "JPEG image has too many scans", "jpeg.too-many-scans"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf(c.bytes), c.message) << c.name;
        EXPECT_EQ(ReasonOf(c.bytes), c.reason) << c.name;
    }
}

// A progressive picture's coefficients are held whole, 128 bytes a block of every component:
// 7000 x 7000 at 4:2:0 needs 147 MB. A file of a kilobyte may not make the decoder take that
// much; a file of 5 MB, as a photograph of that size is, may. A baseline picture needs no such
// buffer and shows at any file size.
TEST(JpegReader, ProgressiveMemoryFollowsTheFileSize) {
    const QSize box(100, 100);
    const std::vector<std::uint8_t> tiny =
        WithSize(ReadDataFile("jpeg/progressive.jpg"), 7000, 7000);
    EXPECT_EQ(test::DecodeError([&] { Read(tiny, box); }), JpegError(JERR_NO_BACKING_STORE));

    std::vector<std::uint8_t> photoSized = tiny;
    photoSized.resize(std::size_t{5} << 20, 0);  // past the end-of-image marker, never read
    QImage image;
    ASSERT_NO_THROW(image = Read(photoSized, box));
    EXPECT_EQ(image.size(), box);

    const std::vector<std::uint8_t> baseline =
        WithSize(ReadDataFile("jpeg/baseline.jpg"), 7000, 7000);
    ASSERT_NO_THROW(image = Read(baseline, box));
    EXPECT_EQ(image.size(), box);
}

// An APP1 marker with an EXIF block whose first directory holds `entries` (12 bytes each,
// big-endian), put right after the SOI marker.
std::vector<std::uint8_t> WithExif(std::vector<std::uint8_t> bytes,
                                   const std::vector<std::uint8_t>& tiff) {
    std::vector<std::uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    const std::size_t length = app1.size() + 2;
    std::vector<std::uint8_t> marker = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                                        static_cast<std::uint8_t>(length)};
    marker.insert(marker.end(), app1.begin(), app1.end());
    bytes.insert(bytes.begin() + 2, marker.begin(), marker.end());
    return bytes;
}

TEST(JpegReader, ExifOrientationTurnsThePictureUpright) {
    const std::vector<std::uint8_t> plain = ReadDataFile("jpeg/baseline.jpg");
    const QImage stored = LoadReference("jpeg/baseline.ref.png");
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QImage image = Read(WithExif(plain, test::ExifBlock(0x0112, 3, orientation)));
        EXPECT_EQ(CompareImages(image, test::ShownUpright(stored, orientation)), "");
    }
    // Little-endian blocks are as common.
    const std::vector<std::uint8_t> little = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                                              0,   1,   0,  0, 0, 6, 0, 0, 0, 0, 0,    0,    0};
    EXPECT_EQ(CompareImages(Read(WithExif(plain, little)), test::ShownUpright(stored, 6)), "");
}

// The box is turned with the picture: a 15 x 23 box takes the half-size decode of the
// 45 x 29 picture turned a quarter (23 x 15 stored), which unturned would not cover it.
TEST(JpegReader, TurnedPicturesAreScaledToTheTurnedBox) {
    const QImage image =
        Read(WithExif(ReadDataFile("jpeg/baseline.jpg"), test::ExifBlock(0x0112, 3, 6)), {15, 23});
    EXPECT_EQ(
        CompareImages(image, test::ShownUpright(LoadReference("jpeg/baseline_half.ref.png"), 6)),
        "");
}

// A damaged or unusable EXIF block counts as orientation 1 and costs nothing.
TEST(JpegReader, BrokenExifIsIgnored) {
    const std::vector<std::uint8_t> plain = ReadDataFile("jpeg/baseline.jpg");
    const std::vector<std::uint8_t> good = test::ExifBlock(0x0112, 3, 6);
    const QImage upright = LoadReference("jpeg/baseline.ref.png");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> tiff;
    };
    std::vector<std::uint8_t> farDirectory = good;
    farDirectory[7] = 0xF0;  // the directory starts past the block's end
    std::vector<std::uint8_t> manyEntries = test::ExifBlock(0x0110, 3, 6);
    manyEntries[9] = 0xFF;  // 255 entries declared, two present, no orientation among them
    manyEntries.resize(good.size() - 4);
    const Case cases[] = {
        {"empty block", {}},
        {"header cut short", {good.begin(), good.begin() + 5}},
        {"directory cut inside our entry", {good.begin(), good.begin() + 26}},
        {"directory past the end", farDirectory},
        {"more entries than the block holds", manyEntries},
        {"not a byte order", {'X', 'X', 0, 42, 0, 0, 0, 8, 0, 0}},
        {"orientation 0", test::ExifBlock(0x0112, 3, 0)},
        {"orientation 9", test::ExifBlock(0x0112, 3, 9)},
        {"orientation as a LONG", test::ExifBlock(0x0112, 4, 6)},
        {"no orientation tag", test::ExifBlock(0x0110, 3, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image;
        ASSERT_NO_THROW(image = Read(WithExif(plain, c.tiff)));
        EXPECT_EQ(CompareImages(image, upright), "");
    }
}

}  // namespace
}  // namespace pw
