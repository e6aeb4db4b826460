// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pictures/Readers.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"

namespace pw {
namespace {

using test::Bytes;
using test::Pixels;

QImage Decode(const Bytes& bytes) { return test::DecodeWith(ReadTga, bytes, "x.tga"); }

// Pictures written by netpbm and ImageMagick; see tests/data/tga/README.txt.
TEST(TgaReader, ReadsPicturesWrittenByOtherPrograms) {
    const std::vector<test::ReferenceCase> cases = {
        {"tga/rgb24.tga", "tga/src.png"},      // type 2, bottom-up, with an image ID
        {"tga/rgb24_rle.tga", "tga/src.png"},  // type 10
        {"tga/cmap.tga", "tga/src.png"},       // type 1, 24-bit map, top-down
        {"tga/cmap_rle.tga", "tga/src.png"},   // type 9
        {"tga/grey.tga", "tga/grey.png"},      // type 3
        {"tga/grey_rle.tga", "tga/grey.png"},  // type 11
        {"tga/rgba32.tga", "tga/srca.png"},    // 8 alpha bits
        {"tga/rgba32_rle.tga", "tga/srca.png"},
    };
    test::ExpectMatchesReferences(Decode, cases);
}

// A header followed by `rest` (image ID, colour map, pixels, as the case needs).
Bytes Tga(int mapType, int type, int mapFirst, int mapLength, int mapBits, int width, int height,
          int bits, int descriptor, const Bytes& rest, int idLength = 0) {
    Bytes b = {std::uint8_t(idLength),
               std::uint8_t(mapType),
               std::uint8_t(type),
               std::uint8_t(mapFirst),
               std::uint8_t(mapFirst >> 8),
               std::uint8_t(mapLength),
               std::uint8_t(mapLength >> 8),
               std::uint8_t(mapBits),
               0,
               0,
               0,
               0,
               std::uint8_t(width),
               std::uint8_t(width >> 8),
               std::uint8_t(height),
               std::uint8_t(height >> 8),
               std::uint8_t(bits),
               std::uint8_t(descriptor)};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// The TGA 2.0 extension area (only its size and attributes type filled in) and footer.
Bytes WithExtension(Bytes b, int attributesType) {
    const std::size_t offset = b.size();
    Bytes extension(495, 0);
    extension[0] = 495 & 0xff;
    extension[1] = 495 >> 8;
    extension[494] = std::uint8_t(attributesType);
    b.insert(b.end(), extension.begin(), extension.end());
    const Bytes footer = {std::uint8_t(offset), std::uint8_t(offset >> 8), 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), footer.begin(), footer.end());
    const char signature[] = "TRUEVISION-XFILE.";
    b.insert(b.end(), signature, signature + sizeof signature);
    return b;
}

// The 2 x 2 result, top row first, as ARGB.
// Variants no tool at hand writes, built byte by byte. 16-bit colours are little-endian
// ARRRRRGG GGGBBBBB: 0x7c00 red, 0x03e0 green, 0x001f blue.
TEST(TgaReader, ReadsHandBuiltVariants) {
    struct Case {
        const char* name;
        Bytes file;
        std::vector<QRgb> expected;  // top-left, top-right, bottom-left, bottom-right
    };
    const Case cases[] = {
        {"15-bit map from entry 2, image ID skipped, RLE, bottom-up",
         Tga(1, 9, 2, 2, 15, 2, 2, 8, 0,
             {'I', 'D', 0x00, 0x7c, 0xe0, 0x03,  // ID "ID", map: red, green
              0x81, 2,                           // bottom row: 2 x entry 2
              0x00, 3, 0x00, 2},                 // top row: 3, then 2, as raw packets
             2),
         {0xff00ff00, 0xffff0000, 0xffff0000, 0xffff0000}},
        {"16-bit map: its attribute bit is no alpha without an extension area saying so",
         Tga(1, 1, 0, 2, 16, 2, 2, 8, 0x21, {0x1f, 0x80, 0x1f, 0x00, 0, 1, 1, 0}),
         {0xff0000ff, 0xff0000ff, 0xff0000ff, 0xff0000ff}},
        {"32-bit map with alpha",
         Tga(1, 1, 0, 1, 32, 2, 2, 8, 0x28, {1, 2, 3, 0x40, 0, 0, 0, 0}),
         {0x40030201, 0x40030201, 0x40030201, 0x40030201}},
        {"32-bit map's alpha counts though the descriptor counts no attribute bits",
         Tga(1, 1, 0, 2, 32, 2, 1, 8, 0x20, {0, 0, 0, 0, 1, 2, 3, 0xff, 0, 1}),
         {0x00000000, 0xff030201}},
        {"16-bit true colour: its one attribute bit is no alpha, right-to-left and top-down",
         Tga(0, 2, 0, 0, 0, 2, 2, 16, 0x31, {0x00, 0xfc, 0xe0, 0x03, 0x1f, 0x80, 0xff, 0x7f}),
         {0xff00ff00, 0xffff0000, 0xffffffff, 0xff0000ff}},
        {"16-bit true colour whose extension area says its attribute bit is alpha",
         WithExtension(
             Tga(0, 2, 0, 0, 0, 2, 2, 16, 0x31, {0x00, 0xfc, 0xe0, 0x03, 0x1f, 0x80, 0xff, 0x7f}),
             3),
         {0x0000ff00, 0xffff0000, 0x00ffffff, 0xff0000ff}},
        {"16-bit map whose extension area says its attribute bit is alpha",
         WithExtension(Tga(1, 1, 0, 2, 16, 2, 2, 8, 0x21, {0x1f, 0x80, 0x1f, 0x00, 0, 1, 1, 0}), 3),
         {0xff0000ff, 0x000000ff, 0x000000ff, 0xff0000ff}},
        {"32-bit map whose extension area says there is no alpha",
         WithExtension(Tga(1, 1, 0, 1, 32, 2, 1, 8, 0x28, {1, 2, 3, 0x40, 0, 0}), 0),
         {0xff030201, 0xff030201}},
        {"15-bit true colour ignores the top bit",
         Tga(0, 2, 0, 0, 0, 2, 2, 15, 0x20, {0x00, 0x7c, 0x00, 0xfc, 0x10, 0x42, 0, 0}),
         {0xffff0000, 0xffff0000, 0xff848484, 0xff000000}},
        {"32-bit without alpha bits is opaque",
         Tga(0, 2, 0, 0, 0, 2, 1, 32, 0x20, {1, 2, 3, 0, 4, 5, 6, 0x80}),
         {0xff030201, 0xff060504}},
        {"a repeat packet runs on from the first row into the second",
         Tga(0, 10, 0, 0, 0, 2, 2, 24, 0x20, {0x82, 9, 8, 7, 0x00, 1, 2, 3}),
         {0xff070809, 0xff070809, 0xff070809, 0xff030201}},
        {"8-bit grey has no room for the alpha bits its descriptor counts",
         Tga(0, 3, 0, 0, 0, 2, 1, 8, 0x28, {10, 20}),
         {0xff0a0a0a, 0xff141414}},
        {"16-bit grey with alpha",
         Tga(0, 3, 0, 0, 0, 2, 1, 16, 0x28, {10, 0x80, 20, 0xff}),
         {0x800a0a0a, 0xff141414}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pixels(Decode(c.file)), c.expected);
    }
}

// The extension area's attributes type overrides the descriptor's alpha bits.
TEST(TgaReader, HonoursTheExtensionAreasAlphaType) {
    const Bytes pixels = Tga(0, 2, 0, 0, 0, 1, 1, 32, 0x28, {0x22, 0x11, 0x55, 0x55});
    struct Case {
        int attributesType;
        QRgb expected;
    };
    const Case cases[] = {
        {0, 0xff551122},  // no alpha
        {2, 0xff551122},  // undefined, retain
        {3, 0x55551122},  // straight alpha
        {4, 0x55ff3366},  // premultiplied: shown unpremultiplied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributesType);
        EXPECT_EQ(Pixels(Decode(WithExtension(pixels, c.attributesType))),
                  std::vector<QRgb>{c.expected});
    }
    // A footer without an extension area leaves the descriptor in charge.
    Bytes noExtension = WithExtension(pixels, 0);
    std::memset(noExtension.data() + noExtension.size() - 26, 0, 4);
    EXPECT_EQ(Pixels(Decode(noExtension)), std::vector<QRgb>{0x55551122});
}

TEST(TgaReader, RejectsBrokenFiles) {
    const Bytes rgb = Tga(0, 2, 0, 0, 0, 2, 2, 24, 0, Bytes(12, 7));
    const std::vector<test::RejectedCase> cases = {
        {"empty", {}, {}, "tga.truncated"},
        {"header cut short", Bytes(rgb.begin(), rgb.begin() + 10), {}, "tga.truncated"},
        {"pixels cut short", Bytes(rgb.begin(), rgb.end() - 1), {}, "tga.raster-too-short"},
        {"no image data (type 0)",
         Tga(0, 0, 0, 0, 0, 2, 2, 24, 0, Bytes(12, 7)),
         {},
         "tga.image-type-unsupported"},
        {"Huffman-compressed type 32",
         Tga(0, 32, 0, 0, 0, 2, 2, 24, 0, Bytes(12, 7)),
         {},
         "tga.image-type-unsupported"},
        {"colour-mapped without a map",
         Tga(0, 1, 0, 0, 0, 2, 2, 8, 0, Bytes(4, 0)),
         {},
         "tga.colour-mapped-layout-unsupported"},
        {"colour map of 8-bit entries",
         Tga(1, 1, 0, 1, 8, 1, 1, 8, 0, {0, 0}),
         {},
         "tga.map-entry-size-unsupported"},
        {"colour map cut short", Tga(1, 1, 0, 4, 24, 1, 1, 8, 0, Bytes(5, 0)), {}, "tga.truncated"},
        {"true colour of 8 bits",
         Tga(0, 2, 0, 0, 0, 2, 2, 8, 0, Bytes(4, 0)),
         {},
         "tga.true-colour-depth-unsupported"},
        {"zero width", Tga(0, 2, 0, 0, 0, 0, 2, 24, 0, Bytes(12, 7)), {}, "tga.size-out-of-range"},
        {"over the pixel cap",
         Tga(0, 2, 0, 0, 0, 65535, 65535, 24, 0, Bytes(64, 7)),
         {},
         "tga.size-out-of-range"},
        {"RLE packet past the last pixel",
         Tga(0, 10, 0, 0, 0, 2, 2, 24, 0, {0x84, 1, 2, 3}),
         {},
         "tga.rle-packet-past-end"},
        {"RLE data cut short",
         Tga(0, 10, 0, 0, 0, 2, 2, 24, 0, {0x82, 1, 2, 3, 0x00, 1}),
         {},
         "tga.truncated"},
        {"RLE far too short for its size",
         Tga(0, 10, 0, 0, 0, 16384, 16384, 24, 0, {0xff, 1, 2, 3}),
         {},
         "tga.rle-too-short"},
    };
    test::ExpectRejected(Decode, cases, "Targa image is not valid");
}

}  // namespace
}  // namespace pw
