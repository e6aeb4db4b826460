// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "pictures/Readers.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"

namespace pw {
namespace {

using test::Bytes;
using test::Pixels;

QImage Decode(const Bytes& bytes) { return test::DecodeWith(ReadPcx, bytes, "x.pcx"); }

// Pictures written by ImageMagick and netpbm, all 13 pixels wide (an odd line width); see
// tests/data/pcx/README.txt.
TEST(PcxReader, ReadsPicturesWrittenByOtherPrograms) {
    const std::vector<test::ReferenceCase> cases = {
        {"pcx/pal8.pcx", "pcx/src.png"},      // 8 bits, 256-colour palette at the end
        {"pcx/rgb24.pcx", "pcx/src.png"},     // 8 bits in 3 planes
        {"pcx/rgba.pcx", "pcx/srca.png"},     // 8 bits in 4 planes, the fourth is alpha
        {"pcx/ega16.pcx", "pcx/q16.png"},     // 1 bit in 4 planes, header palette
        {"pcx/packed16.pcx", "pcx/q16.png"},  // 4 bits in 1 plane
        {"pcx/cga4.pcx", "pcx/q4.png"},       // 2 bits in 1 plane
        {"pcx/planes4c.pcx", "pcx/q4.png"},   // 1 bit in 2 planes
        {"pcx/mono.pcx", "pcx/q2.png"},       // 1 bit, two colours of its own in the header
    };
    test::ExpectMatchesReferences(Decode, cases);
}

struct Header {
    int version = 5;
    int encoding = 1;
    int bits = 8;
    int xMin = 0, yMin = 0, xMax = 1, yMax = 0;
    int planes = 1;
    int bytesPerLine = 2;
    Bytes palette16 = {};  // up to 48 bytes
};

Bytes Pcx(const Header& h, const Bytes& data) {
    Bytes b(128, 0);
    b[0] = 0x0a;
    b[1] = std::uint8_t(h.version);
    b[2] = std::uint8_t(h.encoding);
    b[3] = std::uint8_t(h.bits);
    const int window[4] = {h.xMin, h.yMin, h.xMax, h.yMax};
    for (int i = 0; i < 4; ++i) {
        b[4 + 2 * i] = std::uint8_t(window[i]);
        b[5 + 2 * i] = std::uint8_t(window[i] >> 8);
    }
    std::copy(h.palette16.begin(), h.palette16.end(), b.begin() + 16);
    b[65] = std::uint8_t(h.planes);
    b[66] = std::uint8_t(h.bytesPerLine);
    b[67] = std::uint8_t(h.bytesPerLine >> 8);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The standard EGA palette, as painting programs leave it in the header.
const Bytes kEgaPalette = {0,    0,    0,    0,    0,    0xaa, 0,    0xaa, 0,    0,    0xaa, 0xaa,
                           0xaa, 0,    0,    0xaa, 0,    0xaa, 0xaa, 0x55, 0,    0xaa, 0xaa, 0xaa,
                           0x55, 0x55, 0x55, 0x55, 0x55, 0xff, 0x55, 0xff, 0x55, 0x55, 0xff, 0xff,
                           0xff, 0x55, 0x55, 0xff, 0x55, 0xff, 0xff, 0xff, 0x55, 0xff, 0xff, 0xff};

// Variants no tool at hand writes, built byte by byte.
TEST(PcxReader, ReadsHandBuiltVariants) {
    struct Case {
        const char* name;
        Bytes file;
        std::vector<QRgb> expected;  // row by row
    };
    const Case cases[] = {
        {"version 3 carries no palette: the EGA default",
         Pcx({.version = 3, .bits = 4, .bytesPerLine = 2, .palette16 = Bytes(48, 0x33)},
             {0x1e, 0x00}),
         {0xff0000aa, 0xffffff55}},
        {"monochrome with the EGA default left in the header is black and white",
         Pcx({.bits = 1, .bytesPerLine = 2, .palette16 = kEgaPalette}, {0x40, 0x00}),
         {0xff000000, 0xffffffff}},
        {"a run crosses from the red plane into the green one",
         Pcx({.planes = 3}, {0xc3, 0x10, 0x20, 0xc2, 0x30}),
         {0xff101030, 0xff102030}},
        {"line wider than the picture, a run into the next line, grey without a palette",
         Pcx({.xMax = 2, .yMax = 1, .bytesPerLine = 4}, {0xc5, 7, 1, 2, 3}),
         {0xff070707, 0xff070707, 0xff070707, 0xff070707, 0xff010101, 0xff020202}},
        {"unencoded data", Pcx({.encoding = 0}, {0xc1, 0x05}), {0xffc1c1c1, 0xff050505}},
        {"window not at the origin",
         Pcx({.xMin = 10, .xMax = 11}, {0x01, 0x02}),
         {0xff010101, 0xff020202}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pixels(Decode(c.file)), c.expected);
    }
}

TEST(PcxReader, RejectsBrokenFiles) {
    const Bytes good = Pcx({}, {0x01, 0x02});
    Bytes notPcx = good;
    notPcx[0] = 0x0b;
    const std::vector<test::RejectedCase> cases = {
        {"empty", {}, {}, "pcx.truncated"},
        {"header cut short", Bytes(good.begin(), good.begin() + 70), {}, "pcx.truncated"},
        {"not a PCX file", notPcx, {}, "pcx.manufacturer-unknown"},
        {"unknown version", Pcx({.version = 6}, {1, 2}), {}, "pcx.version-unknown"},
        {"unknown encoding", Pcx({.encoding = 2}, {1, 2}), {}, "pcx.encoding-unknown"},
        {"8 bits in 2 planes", Pcx({.planes = 2}, Bytes(4, 1)), {}, "pcx.layout-unsupported"},
        {"16 bits",
         Pcx({.bits = 16, .bytesPerLine = 4}, Bytes(4, 1)),
         {},
         "pcx.layout-unsupported"},
        {"4 bits in 2 planes",
         Pcx({.bits = 4, .planes = 2}, Bytes(4, 1)),
         {},
         "pcx.layout-unsupported"},
        {"lines shorter than the width",
         Pcx({.xMax = 2}, Bytes(4, 1)),
         {},
         "pcx.line-bytes-too-few"},
        {"window ends before it starts",
         Pcx({.xMin = 2, .xMax = 1}, {1, 2}),
         {},
         "pcx.window-inverted"},
        {"over the pixel cap",
         Pcx({.xMax = 65535, .yMax = 65535, .bytesPerLine = 65535}, Bytes(64, 1)),
         {},
         "pcx.size-out-of-range"},
        {"data cut short", Pcx({.yMax = 1}, {1, 2, 3}), {}, "pcx.truncated"},
        {"run header without its value", Pcx({.yMax = 1}, {1, 2, 3, 0xc1}), {}, "pcx.truncated"},
        {"run past the end of the picture", Pcx({}, {0xc3, 0x01}), {}, "pcx.run-past-end"},
        {"unencoded data cut short", Pcx({.encoding = 0}, {1}), {}, "pcx.data-too-short"},
    };
    test::ExpectRejected(Decode, cases, "PCX image is not valid");
}

}  // namespace
}  // namespace pw
