// SPDX-License-Identifier: MIT
// Photo CD fixtures are built here byte by byte (a base image needs a 786432-byte file): the
// "PCD_IPI" mark at 0x800, the attributes byte at 0x0e02, and the base image at 0x30000 as
// line pairs of two 768-byte luma lines, then a 384-byte C1 and a 384-byte C2 line. Expected
// colours are worked out by hand from Kodak's PhotoYCC formula (see each case).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pictures/PictureFile.h"
#include "pictures/Readers.h"
#include "support/ReducedDecode.h"

namespace {

constexpr std::size_t kBase = 0x30000;
constexpr std::size_t kPair = std::size_t{768} * 3;
constexpr std::size_t kFileSize = kBase + kPair * 256;

struct Ycc {
    std::uint8_t y, c1, c2;
};

// `at(x, y)` gives the luma of pixel (x, y) and the chroma of the 2 x 2 block it lies in.
std::vector<std::uint8_t> MakePcd(const std::function<Ycc(int, int)>& at, int attributes = 0,
                                  bool mark = true) {
    std::vector<std::uint8_t> file(kFileSize, 0);
    if (mark) std::memcpy(file.data() + 0x800, "PCD_IPI", 7);
    file[0x0e02] = static_cast<std::uint8_t>(attributes);
    for (int pair = 0; pair < 256; ++pair) {
        std::uint8_t* p = file.data() + kBase + pair * kPair;
        for (int x = 0; x < 768; ++x) {
            p[x] = at(x, 2 * pair).y;
            p[768 + x] = at(x, 2 * pair + 1).y;
        }
        for (int b = 0; b < 384; ++b) {
            p[1536 + b] = at(2 * b, 2 * pair).c1;
            p[1920 + b] = at(2 * b, 2 * pair).c2;
        }
    }
    return file;
}

QImage Decode(const std::vector<std::uint8_t>& file) {
    return pw::DecodePicture("/tmp/picture.pcd", pw::ByteView(file.data(), file.size()));
}

TEST(PcdReader, ConvertsPhotoYccWithKodakCoefficients) {
    struct Case {
        Ycc ycc;
        QRgb expected;
    };
    // L = 1.3584 Y, C1' = 2.2179 (C1 - 156), C2' = 1.8215 (C2 - 137);
    // R = L + C2', G = L - 0.194 C1' - 0.509 C2', B = L + C1', rounded and clipped.
    const Case cases[] = {
        {{100, 156, 137}, qRgb(136, 136, 136)},  // neutral: L = 135.84
        {{200, 156, 137}, qRgb(255, 255, 255)},  // L = 271.68, above white
        {{100, 156, 200}, qRgb(251, 77, 136)},   // C2' = 114.75
        {{50, 220, 137}, qRgb(68, 40, 210)},     // L = 67.92, C1' = 141.95
        {{0, 0, 0}, qRgb(0, 194, 0)},            // C1' = -345.99, C2' = -249.55
    };
    for (const Case& c : cases) {
        const QImage image = Decode(MakePcd([&](int, int) { return c.ycc; }));
        ASSERT_EQ(image.size(), QSize(768, 512));
        EXPECT_EQ(image.pixel(384, 256), c.expected)
            << int(c.ycc.y) << "," << int(c.ycc.c1) << "," << int(c.ycc.c2);
    }
}

TEST(PcdReader, PairsLumaLinesWithTheirChromaBlocks) {
    // Luma line 1 is darker; the chroma of column block 1 and of line pair 1 is reddish.
    const QImage image = Decode(MakePcd([](int x, int y) {
        const bool red = x / 2 == 1 || y / 2 == 1;
        return Ycc{static_cast<std::uint8_t>(y == 1 ? 50 : 100), 156,
                   static_cast<std::uint8_t>(red ? 200 : 137)};
    }));
    EXPECT_EQ(image.pixel(0, 0), qRgb(136, 136, 136));
    EXPECT_EQ(image.pixel(1, 1), qRgb(68, 68, 68));
    EXPECT_EQ(image.pixel(2, 0), qRgb(251, 77, 136));
    EXPECT_EQ(image.pixel(3, 1), qRgb(183, 10, 68));  // L = 67.92 with C2' = 114.75
    EXPECT_EQ(image.pixel(0, 2), qRgb(251, 77, 136));
    EXPECT_EQ(image.pixel(0, 4), qRgb(136, 136, 136));
}

TEST(PcdReader, TurnsPortraitScansUpright) {
    struct Case {
        int attributes;
        bool mark;
        QSize size;
        QPoint whiteCorner;  // where the scan's top-left pixel ends up
    };
    const Case cases[] = {
        {0, true, {768, 512}, {0, 0}},
        {1, true, {512, 768}, {0, 767}},     // a quarter turn counter-clockwise
        {2, true, {768, 512}, {767, 511}},   // upside down
        {3, true, {512, 768}, {511, 0}},     // a quarter turn clockwise
        {0xfd, true, {512, 768}, {0, 767}},  // only the low two bits count
        {1, false, {768, 512}, {0, 0}},      // unmarked: attributes not trusted
    };
    for (const Case& c : cases) {
        const QImage image = Decode(MakePcd(
            [](int x, int y) {
                return Ycc{std::uint8_t(x == 0 && y == 0 ? 255 : 0), 156, 137};
            },
            c.attributes, c.mark));
        ASSERT_EQ(image.size(), c.size) << c.attributes;
        EXPECT_EQ(image.pixel(c.whiteCorner), qRgb(255, 255, 255)) << c.attributes;
        EXPECT_EQ(image.pixel(c.size.width() / 2, c.size.height() / 2), qRgb(0, 0, 0));
    }
}

TEST(PcdReader, RejectsFilesWithoutABaseImage) {
    std::vector<std::uint8_t> shortByOne = MakePcd([](int, int) { return Ycc{0, 0, 0}; });
    shortByOne.pop_back();
    std::vector<std::uint8_t> overview(kFileSize, 0);
    std::memcpy(overview.data(), "PCD_OPA", 7);
    std::vector<std::uint8_t> headerOnly(0x3000, 0);
    std::memcpy(headerOnly.data() + 0x800, "PCD_IPI", 7);
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        {shortByOne, "pcd.shorter-than-base"},
        {overview, "pcd.overview-pack"},
        {headerOnly, "pcd.shorter-than-base"},
        {{}, "pcd.shorter-than-base"},
    };
    for (const auto& [file, reason] : cases) {
        try {
            (void)Decode(file);
            ADD_FAILURE() << "accepted " << file.size() << " bytes";
        } catch (const pw::PictureError& e) {
            EXPECT_STREQ(e.what(), "Photo CD image is not valid");
            EXPECT_EQ(e.reason(), reason) << file.size() << " bytes";
        }
    }
}

TEST(PcdReader, DecodesReducedForASmallBoxTurnedOrNot) {
    for (int attributes : {0, 1}) {
        const std::vector<std::uint8_t> file = MakePcd(
            [](int x, int y) {
                return Ycc{std::uint8_t((x * 3 + y) % 256), std::uint8_t(120 + x % 60),
                           std::uint8_t(100 + y % 80)};
            },
            attributes);
        EXPECT_EQ(pw::test::CompareReducedDecode("picture.pcd", file, QSize(100, 60)), "")
            << attributes;
    }
}

}  // namespace
