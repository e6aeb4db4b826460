// SPDX-License-Identifier: MIT
// The EPS reader shows the TIFF preview of a DOS EPS binary file, and nothing else.
#include <gtest/gtest.h>

#include "pictures/Readers.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"

namespace pw {
namespace {

using test::CompareImages;
using test::LoadReference;
using test::ReadDataFile;

QImage Read(const test::Bytes& bytes) { return test::DecodeWith(ReadEps, bytes, "x.eps"); }
std::string ErrorOf(const test::Bytes& bytes) { return test::ErrorWith(ReadEps, bytes, "x.eps"); }

// The check that refuses `bytes` (the error's reason), or "no error".
std::string ReasonOf(const std::vector<std::uint8_t>& bytes) {
    try {
        test::DecodeWith(ReadEps, bytes, "x.eps");
    } catch (const PictureError& e) {
        return e.reason();
    }
    return "no error";
}

TEST(EpsReader, ShowsTheTiffPreview) {
    EXPECT_EQ(
        CompareImages(Read(ReadDataFile("eps/preview.eps")), LoadReference("tiff/rgb_lzw.ref.png")),
        "");
}

// The header's six 32-bit fields after the magic: PostScript, WMF and TIFF, offset and length.
std::vector<std::uint8_t> WithField(std::vector<std::uint8_t> bytes, int field,
                                    std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[4 + 4 * field + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

TEST(EpsReader, FilesWithoutAUsablePreviewGiveTheirErrors) {
    const std::vector<std::uint8_t> good = ReadDataFile("eps/preview.eps");
    const std::uint32_t tiffOffset =
        good[20] | (good[21] << 8) | (good[22] << 16) | (good[23] << 24);
    const std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";
    std::vector<std::uint8_t> damagedTiff = good;
    damagedTiff[tiffOffset] = 'X';  // "II" becomes "XI"
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
        std::string reason;
    };
    const Case cases[] = {
        {"zero bytes", {}, "EPS file has no TIFF preview", "eps.no-binary-header"},
        {"plain PostScript",
         {text.begin(), text.end()},
         "EPS file has no TIFF preview",
         "eps.no-binary-header"},
        {"WMF preview only", WithField(WithField(WithField(good, 2, 30), 4, 0), 5, 0),
         "EPS file has no TIFF preview", "eps.no-tiff-preview"},
        {"header cut short",
         {good.begin(), good.begin() + 20},
         "EPS file is not valid",
         "eps.header-cut-short"},
        {"preview past the end", WithField(good, 5, static_cast<std::uint32_t>(good.size())),
         "EPS file is not valid", "eps.preview-past-end"},
        {"preview offset past the end", WithField(good, 4, 0xFFFFFFF0u), "EPS file is not valid",
         "eps.preview-past-end"},
        {"preview is no TIFF", damagedTiff, "TIFF image is not valid", "tiff.open-failed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf(c.bytes), c.message) << c.name;
        EXPECT_EQ(ReasonOf(c.bytes), c.reason) << c.name;
    }
}

}  // namespace
}  // namespace pw
