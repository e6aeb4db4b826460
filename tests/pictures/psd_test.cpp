// SPDX-License-Identifier: MIT
// Photoshop reader. The .psd fixtures in tests/data/psd/ were written by ImageMagick 6.9 from
// the reference PNGs beside them (see README.txt there); the broken files are built here.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/PictureFile.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"

namespace pw {
namespace {

using Bytes = std::vector<std::uint8_t>;

QImage Decode(const Bytes& bytes) { return DecodePicture("picture.psd", bytes); }

struct Fixture {
    const char* file;
    const char* reference;
    int tolerance;
};

class PsdFixtureTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(PsdFixtureTest, MatchesReference) {
    const Fixture& f = GetParam();
    const QImage image = Decode(test::ReadDataFile(std::string("psd/") + f.file));
    EXPECT_EQ("", test::CompareImages(image, test::LoadReference(std::string("psd/") + f.reference),
                                      f.tolerance));
}

INSTANTIATE_TEST_SUITE_P(
    Variants, PsdFixtureTest,
    ::testing::Values(
        Fixture{"rgb8_raw.psd", "rgb.png", 0}, Fixture{"rgb8_rle.psd", "rgb.png", 0},
        Fixture{"rgb16_raw.psd", "rgb.png", 0}, Fixture{"rgba8_rle.psd", "rgba.png", 0},
        Fixture{"rgba16_rle.psd", "rgba.png", 0}, Fixture{"grey8_rle.psd", "grey.png", 0},
        Fixture{"greya8_raw.psd", "greya.png", 0}, Fixture{"indexed_rle.psd", "palette.png", 0},
        Fixture{"bitmap_rle.psd", "mono.png", 0},
        // The reference is ImageMagick's own CMYK to RGB conversion, done at 16
        // bits; ours works at 8 bits, so rounding may differ by one.
        Fixture{"cmyk8_raw.psd", "cmyk_ref.png", 1}, Fixture{"cmyk8_rle.psd", "cmyk_ref.png", 1}),
    [](const auto& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

// A document with no resources and no layers, its composite given as the bytes after the
// compression word.
Bytes MakePsd(unsigned mode, unsigned depth, unsigned channels, std::uint32_t width,
              std::uint32_t height, unsigned compression, const Bytes& data, unsigned version = 1) {
    Bytes out = {'8', 'B', 'P', 'S'};
    test::PutBe16(out, version);
    out.insert(out.end(), 6, 0);
    test::PutBe16(out, channels);
    test::PutBe32(out, height);
    test::PutBe32(out, width);
    test::PutBe16(out, depth);
    test::PutBe16(out, mode);
    test::PutBe32(out, 0);  // colour mode data
    test::PutBe32(out, 0);  // image resources
    test::PutBe32(out, 0);  // layers
    test::PutBe16(out, compression);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST(PsdReader, CmykIsStoredInvertedAndDuotoneShowsItsGreyChannel) {
    // Two pixels: no ink at all, then full cyan with half black (values are 255 - ink).
    const QImage cmyk = Decode(MakePsd(4, 8, 4, 2, 1, 0, {255, 0, 255, 255, 255, 255, 255, 127}));
    ASSERT_FALSE(cmyk.isNull());
    EXPECT_EQ(cmyk.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(cmyk.pixel(1, 0), qRgb(0, 127, 127));

    const QImage duotone = Decode(MakePsd(8, 8, 1, 3, 1, 0, {0, 100, 255}));
    EXPECT_EQ(duotone.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(duotone.pixel(1, 0), qRgb(100, 100, 100));
    EXPECT_EQ(duotone.pixel(2, 0), qRgb(255, 255, 255));
}

TEST(PsdReader, PackBitsRowMayEndInPadding) {
    // 3x1 grey: a literal run of 3 bytes, then a no-op header and a stray byte.
    const QImage image = Decode(MakePsd(1, 8, 1, 3, 1, 1, {0, 6, 2, 10, 20, 30, 0x80, 7}));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(2, 0), qRgb(30, 30, 30));
}

TEST(PsdReader, BrokenFilesFailWithClearMessages) {
    const std::string invalid = "Photoshop image is not valid";
    const std::string unsupported =
        "Photoshop image uses a colour mode or depth that is not supported";
    const Bytes good = test::ReadDataFile("psd/rgb8_rle.psd");
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() - 20));
    Bytes lyingResources = good;
    lyingResources[30] = 0x7f;  // the image resources claim about 2 GB
    Bytes badSignature = MakePsd(1, 8, 1, 1, 1, 0, {0});
    badSignature[3] = 'X';

    const std::vector<test::RejectedCase> cases = {
        {"empty", {}, invalid},
        {"short header", Bytes(good.begin(), good.begin() + 20), invalid},
        {"bad signature", badSignature, invalid},
        {"large document", MakePsd(1, 8, 1, 1, 1, 0, {0}, 2),
         "Photoshop large documents (PSB) are not supported"},
        {"unknown version", MakePsd(1, 8, 1, 1, 1, 0, {0}, 3), invalid},
        {"truncated composite", truncated, invalid},
        {"lying resource length", lyingResources, invalid},
        {"raw data too short", MakePsd(3, 8, 3, 2, 2, 0, Bytes(11, 0)), invalid},
        {"fewer channels than the mode needs", MakePsd(3, 8, 2, 1, 1, 0, {0, 0}), invalid},
        {"no channels", MakePsd(1, 8, 0, 1, 1, 0, {0}), invalid},
        {"PackBits literal overflows the row", MakePsd(1, 8, 1, 2, 1, 1, {0, 4, 2, 1, 2, 3}),
         invalid},
        {"PackBits repeat overflows the row", MakePsd(1, 8, 1, 2, 1, 1, {0, 2, 0xfd, 9}), invalid},
        {"PackBits row ends early", MakePsd(1, 8, 1, 4, 1, 1, {0, 2, 0xff, 9}), invalid},
        {"byte counts beyond the file", MakePsd(1, 8, 1, 2, 1, 1, {0xff, 0xff, 1, 1, 1}), invalid},
        {"no palette for indexed", MakePsd(2, 8, 1, 1, 1, 0, {0}), invalid},
        {"over the pixel cap", MakePsd(1, 8, 1, 20000, 20000, 0, {}), invalid},
        {"32-bit depth", MakePsd(3, 32, 3, 1, 1, 0, Bytes(12, 0)), unsupported},
        {"bitmap of 8 bits", MakePsd(0, 8, 1, 1, 1, 0, {0}), unsupported},
        {"Lab mode", MakePsd(9, 8, 3, 1, 1, 0, {0, 0, 0}), unsupported},
        {"zip compression", MakePsd(1, 8, 1, 1, 1, 2, {0}),
         "Photoshop image uses a compression that is not supported"},
        {"unknown compression", MakePsd(1, 8, 1, 1, 1, 7, {0}), invalid},
    };
    test::ExpectRejected(Decode, cases);
}

}  // namespace
}  // namespace pw
