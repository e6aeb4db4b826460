// SPDX-License-Identifier: MIT
// Photoshop reader. The .psd fixtures in tests/data/psd/ were written by ImageMagick 6.9 from
// the reference PNGs beside them (see README.txt there); the broken files are built here.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "OrientationTestSupport.h"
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

// A document with the given image resources and layer section (none by default), its
// composite given as the bytes after the compression word.
Bytes MakePsd(unsigned mode, unsigned depth, unsigned channels, std::uint32_t width,
              std::uint32_t height, unsigned compression, const Bytes& data, unsigned version = 1,
              const Bytes& resources = {}, const Bytes& layers = {}) {
    Bytes out = {'8', 'B', 'P', 'S'};
    test::PutBe16(out, version);
    out.insert(out.end(), 6, 0);
    test::PutBe16(out, channels);
    test::PutBe32(out, height);
    test::PutBe32(out, width);
    test::PutBe16(out, depth);
    test::PutBe16(out, mode);
    test::PutBe32(out, 0);  // colour mode data
    test::PutBe32(out, static_cast<std::uint32_t>(resources.size()));
    test::Append(out, resources);
    test::PutBe32(out, static_cast<std::uint32_t>(layers.size()));
    test::Append(out, layers);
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
        {"empty", {}, invalid, "psd.truncated"},
        {"short header", Bytes(good.begin(), good.begin() + 20), invalid, "psd.truncated"},
        {"bad signature", badSignature, invalid, "psd.signature-unknown"},
        {"large document", MakePsd(1, 8, 1, 1, 1, 0, {0}, 2),
         "Photoshop large documents (PSB) are not supported", "psd.large-document"},
        {"unknown version", MakePsd(1, 8, 1, 1, 1, 0, {0}, 3), invalid, "psd.version-unknown"},
        {"truncated composite", truncated, invalid, "psd.rows-past-end"},
        {"lying resource length", lyingResources, invalid, "psd.section-past-end"},
        {"raw data too short", MakePsd(3, 8, 3, 2, 2, 0, Bytes(11, 0)), invalid,
         "psd.raw-planes-too-short"},
        {"fewer channels than the mode needs", MakePsd(3, 8, 2, 1, 1, 0, {0, 0}), invalid,
         "psd.channels-fewer-than-mode"},
        {"no channels", MakePsd(1, 8, 0, 1, 1, 0, {0}), invalid, "psd.channel-count-out-of-range"},
        {"PackBits literal overflows the row", MakePsd(1, 8, 1, 2, 1, 1, {0, 4, 2, 1, 2, 3}),
         invalid, "psd.packbits-row-invalid"},
        {"PackBits repeat overflows the row", MakePsd(1, 8, 1, 2, 1, 1, {0, 2, 0xfd, 9}), invalid,
         "psd.packbits-row-invalid"},
        {"PackBits row ends early", MakePsd(1, 8, 1, 4, 1, 1, {0, 2, 0xff, 9}), invalid,
         "psd.packbits-row-invalid"},
        {"byte counts beyond the file", MakePsd(1, 8, 1, 2, 1, 1, {0xff, 0xff, 1, 1, 1}), invalid,
         "psd.rows-past-end"},
        {"no palette for indexed", MakePsd(2, 8, 1, 1, 1, 0, {0}), invalid,
         "psd.palette-too-short"},
        {"over the pixel cap", MakePsd(1, 8, 1, 20000, 20000, 0, {}), invalid,
         "psd.size-out-of-range"},
        {"32-bit CMYK", MakePsd(4, 32, 4, 1, 1, 0, Bytes(16, 0)), unsupported,
         "psd.depth-unsupported"},
        {"32-bit Lab", MakePsd(9, 32, 3, 1, 1, 0, Bytes(12, 0)), unsupported,
         "psd.depth-unsupported"},
        {"bitmap of 8 bits", MakePsd(0, 8, 1, 1, 1, 0, {0}), unsupported,
         "psd.bitmap-depth-unsupported"},
        {"unknown mode 5", MakePsd(5, 8, 1, 1, 1, 0, {0}), unsupported, "psd.mode-unsupported"},
        {"zip compression", MakePsd(1, 8, 1, 1, 1, 2, {0}),
         "Photoshop image uses a compression that is not supported", "psd.zip-compression"},
        {"unknown compression", MakePsd(1, 8, 1, 1, 1, 7, {0}), invalid, "psd.compression-unknown"},
    };
    test::ExpectRejected(Decode, cases);
}

// A layer section that holds only its layer count.
Bytes LayerSection(int count) {
    Bytes b;
    test::PutBe32(b, 2);  // layer info: the count alone
    test::PutBe16(b, static_cast<std::uint32_t>(count) & 0xFFFF);
    test::PutBe32(b, 0);  // global layer mask
    return b;
}

// The count where Photoshop puts it in a 16-bit document: an empty layer info, then a tagged
// block after the global layer mask, here after another block padded to a multiple of 4.
Bytes Lr16Section(int count) {
    Bytes b;
    test::PutBe32(b, 0);
    test::PutBe32(b, 0);
    b.insert(b.end(), {'8', 'B', 'I', 'M', 'P', 'a', 't', 't'});
    test::PutBe32(b, 6);
    b.insert(b.end(), 8, 0);
    b.insert(b.end(), {'8', 'B', 'I', 'M', 'L', 'r', '1', '6'});
    test::PutBe32(b, 2);
    test::PutBe16(b, static_cast<std::uint32_t>(count) & 0xFFFF);
    return b;
}

// Big-endian samples of one channel after another.
Bytes Floats(std::initializer_list<float> values) {
    Bytes b;
    for (float v : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        test::PutBe32(b, bits);
    }
    return b;
}
Bytes Wide(std::initializer_list<unsigned> values) {
    Bytes b;
    for (unsigned v : values) test::PutBe16(b, v);
    return b;
}

// Linear light on the sRGB curve, as 8 bits.
int Srgb(double linear) {
    const double v = std::clamp(linear, 0.0, 1.0);
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(e * 255));
}
QRgb Grey(int v, int alpha = 255) { return qRgba(v, v, v, alpha); }

QImage Row(const std::vector<QRgb>& pixels) {
    QImage image(static_cast<int>(pixels.size()), 1, QImage::Format_ARGB32);
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, 0, pixels[x]);
    return image;
}

// A file and the one row of pixels it shows.
struct RowCase {
    const char* name;
    Bytes file;
    std::vector<QRgb> expected;
    int tolerance = 0;
};

void ExpectRows(const std::vector<RowCase>& cases) {
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image;
        ASSERT_NO_THROW(image = Decode(c.file));
        EXPECT_EQ(test::CompareImages(image, Row(c.expected), c.tolerance), "");
    }
}

// Every colour mode and depth beyond the ImageMagick fixtures, and when the channel after the
// colour channels is transparency: one row of pixels each, against the colours the mode's
// definition gives.
TEST(PsdReader, ShowsEveryModeAndItsTransparency) {
    const Bytes rgbaRow = {10, 20, 30, 40, 50, 60, 0, 128};  // planes R, G, B, the extra one
    const std::vector<RowCase> cases = {
        {"32-bit RGB: linear light to sRGB, out-of-range values clamped",
         MakePsd(3, 32, 3, 4, 1, 0,
                 Floats({0, 0.25f, 1, 2, 0, 0.5f, 0.01f, -1, 0, 0.04f, 0.75f, NAN})),
         {qRgb(0, 0, 0), qRgb(Srgb(0.25), Srgb(0.5), Srgb(0.04)), qRgb(255, Srgb(0.01), Srgb(0.75)),
          qRgb(255, 0, 0)},
         1},
        {"32-bit grey",
         MakePsd(1, 32, 1, 3, 1, 0, Floats({0, 0.18f, 1})),
         {Grey(0), Grey(Srgb(0.18)), Grey(255)},
         1},
        {"32-bit grey whose alpha stays linear",
         MakePsd(1, 32, 2, 1, 1, 0, Floats({1, 0.5f}), 1, {}, LayerSection(-1)),
         {Grey(255, 128)},
         1},
        // sRGB's red and blue, and white and black, as Photoshop's Lab (against D50) gives them:
        // red is L 54.29, a 80.80, b 69.89; blue is L 29.57, a 68.30, b -112.03.
        {"8-bit Lab",
         MakePsd(9, 8, 3, 4, 1, 0, {255, 0, 138, 75, 128, 128, 209, 196, 128, 128, 198, 16}),
         {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255)},
         3},
        {"16-bit Lab, mid grey",
         MakePsd(9, 16, 3, 1, 1, 0, Wide({32768, 32896, 32896})),
         {Grey(119)},
         1},
        {"Lab with transparency",
         MakePsd(9, 8, 4, 1, 1, 0, {255, 128, 128, 64}, 1, {}, LayerSection(-1)),
         {qRgba(255, 255, 255, 64)},
         1},
        {"multichannel of four inks shows as CMYK (stored inverted)",
         MakePsd(7, 8, 4, 2, 1, 0, {255, 0, 255, 255, 255, 255, 255, 127}),
         {qRgb(255, 255, 255), qRgb(0, 127, 127)}},
        {"multichannel of five inks: the first four as CMYK",
         MakePsd(7, 8, 5, 1, 1, 0, {0, 255, 255, 255, 0}),
         {qRgb(0, 255, 255)}},
        {"multichannel of three inks as CMY",
         MakePsd(7, 8, 3, 1, 1, 0, {255, 0, 128}),
         {qRgb(255, 0, 128)}},
        {"multichannel of two inks as cyan and magenta",
         MakePsd(7, 16, 2, 1, 1, 0, Wide({0x6464, 0})),
         {qRgb(100, 0, 255)}},
        {"multichannel never takes an ink for transparency",
         MakePsd(7, 8, 2, 1, 1, 0, {100, 0}, 1, {}, LayerSection(-1)),
         {qRgb(100, 0, 255)}},
        {"multichannel of one ink as its grey", MakePsd(7, 8, 1, 1, 1, 0, {100}), {Grey(100)}},
        {"an extra channel without layers is not transparency",
         MakePsd(3, 8, 4, 2, 1, 0, rgbaRow),
         {qRgb(10, 30, 50), qRgb(20, 40, 60)}},
        {"an extra channel beside a positive layer count is not transparency",
         MakePsd(3, 8, 4, 2, 1, 0, rgbaRow, 1, {}, LayerSection(3)),
         {qRgb(10, 30, 50), qRgb(20, 40, 60)}},
        {"a negative layer count makes it the transparency",
         MakePsd(3, 8, 4, 2, 1, 0, rgbaRow, 1, {}, LayerSection(-3)),
         {qRgba(10, 30, 50, 0), qRgba(20, 40, 60, 128)}},
        {"a 16-bit document's count in its Lr16 block",
         MakePsd(1, 16, 2, 1, 1, 0, Wide({0x6464, 0x8080}), 1, {}, Lr16Section(-1)),
         {Grey(100, 128)}},
        {"a positive count in the Lr16 block",
         MakePsd(1, 16, 2, 1, 1, 0, Wide({0x6464, 0x8080}), 1, {}, Lr16Section(1)),
         {Grey(100)}},
        {"a damaged layer section counts as no layers",
         MakePsd(3, 8, 4, 2, 1, 0, rgbaRow, 1, {}, {0, 0, 0, 9, 0xFF}),
         {qRgb(10, 30, 50), qRgb(20, 40, 60)}},
    };
    ExpectRows(cases);
}

// An image resources section with one resource.
Bytes Resource(std::uint16_t id, const Bytes& data, const char* name = "") {
    Bytes b = {'8', 'B', 'I', 'M'};
    test::PutBe16(b, id);
    const std::size_t nameLength = std::strlen(name);
    b.push_back(static_cast<std::uint8_t>(nameLength));
    b.insert(b.end(), name, name + nameLength);
    if ((nameLength + 1) % 2) b.push_back(0);
    test::PutBe32(b, static_cast<std::uint32_t>(data.size()));
    test::Append(b, data);
    if (data.size() % 2) b.push_back(0);
    return b;
}

// The EXIF data resource (1058) turns the picture upright like a JPEG's; other resources
// before it are passed over, and a broken one costs nothing.
TEST(PsdReader, ExifOrientationTurnsThePictureUpright) {
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60, 90, 80, 70, 60, 50, 40};
    const QImage stored = Decode(MakePsd(3, 8, 3, 3, 2, 0, pixels));
    const Bytes other = Resource(1005, {0, 0, 0, 1, 0, 1}, "res");
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        Bytes resources = other;
        test::Append(resources, Resource(1058, test::ExifBlock(0x0112, 3, orientation)));
        EXPECT_EQ(test::CompareImages(Decode(MakePsd(3, 8, 3, 3, 2, 0, pixels, 1, resources)),
                                      test::ShownUpright(stored, orientation)),
                  "");
    }
    Bytes broken = Resource(1058, test::ExifBlock(0x0112, 3, 6));
    broken.resize(broken.size() - 12);  // cut inside the directory, resource length left
    broken.push_back(0);
    EXPECT_EQ(test::CompareImages(Decode(MakePsd(3, 8, 3, 3, 2, 0, pixels, 1, broken)), stored),
              "");
    const Bytes oddType = Resource(1058, test::ExifBlock(0x0112, 4, 6));
    EXPECT_EQ(test::CompareImages(Decode(MakePsd(3, 8, 3, 3, 2, 0, pixels, 1, oddType)), stored),
              "");
}

// One record of a channel's display information: a colour structure (space, four components),
// an opacity and a kind (2 a spot colour); the older resource pads each record by a byte.
Bytes DisplayRecord(unsigned space, std::array<unsigned, 4> colour, unsigned opacity, unsigned kind,
                    bool old = false) {
    Bytes b;
    test::PutBe16(b, space);
    for (unsigned v : colour) test::PutBe16(b, v);
    test::PutBe16(b, opacity);
    b.push_back(static_cast<std::uint8_t>(kind));
    if (old) b.push_back(0);
    return b;
}

Bytes DisplayInfo(std::initializer_list<Bytes> records) {
    Bytes data = {0, 0, 0, 1};  // version
    for (const Bytes& r : records) test::Append(data, r);
    return Resource(1077, data);
}

// The older resource, without a version; its records are a byte longer.
Bytes OldDisplayInfo(std::initializer_list<std::array<unsigned, 4>> rgbColours) {
    Bytes data;
    for (const auto& colour : rgbColours) test::Append(data, DisplayRecord(0, colour, 0, 2, true));
    return Resource(1007, data);
}

// A multichannel document shows its channels in the inks its display information gives (1077,
// or 1007 in older files), printed in order on white paper as Photoshop previews spot colours:
// a transparent ink (solidity 0) multiplies what lies below by its colour, a solid one covers
// it. Channels are stored inverted: 0 is full ink, 255 none.
TEST(PsdReader, MultichannelInksComeFromTheDisplayInformation) {
    const Bytes red = DisplayRecord(0, {65535, 0, 0, 0}, 0, 2);
    const Bytes green = DisplayRecord(0, {0, 65535, 0, 0}, 0, 2);
    const Bytes solidGreen = DisplayRecord(0, {0, 65535, 0, 0}, 100, 2);
    const Bytes yellowCmyk = DisplayRecord(2, {65535, 65535, 0, 65535}, 0, 2);
    // sRGB's blue as Photoshop's Lab: L 29.57, a 68.30, b -112.03.
    const Bytes blueLab =
        DisplayRecord(7, {2957, 6830, static_cast<unsigned>(-11203) & 0xFFFF, 0}, 0, 2);
    const Bytes pantone = DisplayRecord(3, {1, 2, 3, 4}, 0, 2);
    Bytes both = DisplayInfo({red, green});
    test::Append(both, OldDisplayInfo({{0, 0, 65535, 0}, {0, 0, 65535, 0}}));
    // Pixels: no ink; full first ink; full second ink; both full; half of the first.
    const Bytes twoInks = {255, 0, 255, 0, 128, 255, 255, 0, 0, 255};
    const std::vector<RowCase> cases = {
        {"no display information: cyan and magenta",
         MakePsd(7, 8, 2, 5, 1, 0, twoInks),
         {qRgb(255, 255, 255), qRgb(0, 255, 255), qRgb(255, 0, 255), qRgb(0, 0, 255),
          qRgb(128, 255, 255)}},
        {"red and green, transparent: their product where both print",
         MakePsd(7, 8, 2, 5, 1, 0, twoInks, 1, DisplayInfo({red, green})),
         {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 0),
          qRgb(255, 128, 128)}},
        {"a solid second ink covers the first",
         MakePsd(7, 8, 2, 5, 1, 0, twoInks, 1, DisplayInfo({red, solidGreen})),
         {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 255, 0),
          qRgb(255, 128, 128)}},
        {"16 bits, a CMYK and a Lab colour",
         MakePsd(7, 16, 2, 3, 1, 0, Wide({0, 65535, 0, 65535, 0, 0}), 1,
                 DisplayInfo({yellowCmyk, blueLab})),
         {qRgb(255, 255, 0), qRgb(0, 0, 255), qRgb(0, 0, 0)},
         3},
        {"the older resource alone, whose records are a byte longer",
         MakePsd(7, 8, 2, 5, 1, 0, twoInks, 1,
                 OldDisplayInfo({{65535, 0, 0, 0}, {0, 65535, 0, 0}})),
         {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 0),
          qRgb(255, 128, 128)}},
        {"the newer resource wins over the older one",
         MakePsd(7, 8, 2, 5, 1, 0, twoInks, 1, both),
         {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 0),
          qRgb(255, 128, 128)}},
        {"a colour book's ink, or a channel without a record, prints in its process ink",
         MakePsd(7, 8, 3, 5, 1, 0,
                 {255, 0, 255, 0, 255, 255, 255, 0, 0, 255, 255, 255, 255, 255, 0}, 1,
                 DisplayInfo({pantone, red})),
         {qRgb(255, 255, 255), qRgb(0, 255, 255), qRgb(255, 0, 0), qRgb(0, 0, 0),
          qRgb(255, 255, 0)}},
        {"three channels and four records: the first three",
         MakePsd(7, 8, 3, 1, 1, 0, {0, 255, 255}, 1, DisplayInfo({green, red, red, red})),
         {qRgb(0, 255, 0)}},
    };
    ExpectRows(cases);
}

}  // namespace
}  // namespace pw
