// SPDX-License-Identifier: MIT
// Autodesk Animator pictures. No tool on the machine writes them, so the files are built here
// from the formats' documented layouts (little-endian; the original Animator's 32-byte header
// with 0x9119 and a 6-bit palette, Animator Pro's 64-byte header with 0x9500 and its blocks,
// and Animator Pro's cels, one-frame flics).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/PictureFile.h"
#include "support/PictureCases.h"
#include "support/ReducedDecode.h"

namespace pw {
namespace {

using test::Bytes;
using test::Put16;
using test::Put32;

// A palette whose entry i is (i, 2i, 3i) in the given range, cut to its low bits.
Bytes Palette(unsigned mask) {
    Bytes out;
    for (unsigned i = 0; i < 256; ++i) {
        out.push_back(static_cast<std::uint8_t>(i & mask));
        out.push_back(static_cast<std::uint8_t>((2 * i) & mask));
        out.push_back(static_cast<std::uint8_t>((3 * i) & mask));
    }
    return out;
}

Bytes MakeAnimator(unsigned width, unsigned height, const Bytes& pixels, unsigned depth = 8,
                   unsigned compression = 0) {
    Bytes out;
    Put16(out, 0x9119);
    Put16(out, width);
    Put16(out, height);
    Put16(out, 0);
    Put16(out, 0);
    out.push_back(static_cast<std::uint8_t>(depth));
    out.push_back(static_cast<std::uint8_t>(compression));
    Put32(out, width * height);
    out.resize(32, 0);
    const Bytes palette = Palette(63);
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

Bytes Block(unsigned type, const Bytes& data) {
    Bytes out;
    Put32(out, static_cast<std::uint32_t>(data.size() + 6));
    Put16(out, type);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes PaletteBlock() {
    Bytes data = {0, 0};  // version
    const Bytes palette = Palette(255);
    data.insert(data.end(), palette.begin(), palette.end());
    return Block(0, data);
}

Bytes MakeAnimatorPro(unsigned width, unsigned height, const std::vector<Bytes>& blocks,
                      unsigned depth = 8) {
    Bytes out;
    Put32(out, 0);  // file size, filled in below
    Put16(out, 0x9500);
    Put16(out, width);
    Put16(out, height);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 0);
    out.push_back(static_cast<std::uint8_t>(depth));
    out.resize(64, 0);
    for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
    const auto size = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(size >> (8 * i));
    return out;
}

QImage Decode(const Bytes& bytes, const char* name = "picture.pic") {
    return DecodePicture(name, bytes);
}

// Palette entry i scaled from 6 bits, as the original Animator's palette of Palette(63).
QRgb SixBitEntry(unsigned i) {
    auto scale = [](unsigned v) { return static_cast<int>((v & 63) * 255 + 31) / 63; };
    return qRgb(scale(i), scale(2 * i), scale(3 * i));
}

TEST(AutodeskReader, ReadsBothHeadersWithTheirPalettes) {
    const Bytes pixels = {0, 1, 21, 63, 200, 255};
    const QImage animator = Decode(MakeAnimator(3, 2, pixels), "picture.cel");
    ASSERT_EQ(animator.size(), QSize(3, 2));
    EXPECT_EQ(animator.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(animator.pixel(2, 0), qRgb(85, 170, 255));  // 21, 42, 63 of 63
    EXPECT_EQ(animator.pixel(0, 1), SixBitEntry(63));
    EXPECT_EQ(animator.pixel(2, 1), SixBitEntry(255));

    // An unknown block and a mask block around the palette and pixels are passed over.
    const QImage pro = Decode(MakeAnimatorPro(
        3, 2, {Block(7, {1, 2, 3, 4}), PaletteBlock(), Block(1, pixels), Block(2, {0xff})}));
    ASSERT_EQ(pro.size(), QSize(3, 2));
    EXPECT_EQ(pro.pixel(2, 0), qRgb(21, 42, 63));
    EXPECT_EQ(pro.pixel(1, 1), qRgb(200, 144, 88));  // 200, 400, 600 cut to 8 bits
    EXPECT_EQ(pro.pixel(2, 1), qRgb(255, 254, 253));

    const QImage grey = Decode(MakeAnimatorPro(3, 2, {Block(1, pixels)}));
    EXPECT_EQ(grey.pixel(1, 1), qRgb(200, 200, 200));
}

// A flic of one frame holding the given subchunks, after a prefix chunk.
Bytes MakeFlic(unsigned magic, unsigned width, unsigned height, const std::vector<Bytes>& chunks) {
    Bytes out;
    Put32(out, 0);
    Put16(out, magic);
    Put16(out, 1);  // frames
    Put16(out, width);
    Put16(out, height);
    Put16(out, 8);
    out.resize(128, 0);
    const Bytes prefix = Block(0xF100, {0, 0, 9, 9, 9, 9, 9, 9, 9, 9});
    out.insert(out.end(), prefix.begin(), prefix.end());
    Bytes frame;
    Put16(frame, static_cast<unsigned>(chunks.size()));
    frame.resize(10, 0);
    for (const Bytes& c : chunks) frame.insert(frame.end(), c.begin(), c.end());
    const Bytes chunk = Block(0xF1FA, frame);
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

TEST(AutodeskReader, ReadsTheFirstFrameOfAnimatorProCels) {
    // Colours 1 and 2 set by one packet that skips entry 0; then byte runs: per line a packet
    // count, then n > 0 repeats, n < 0 copies.
    const Bytes colours = Block(4, {1, 0, 1, 2, 10, 20, 30, 40, 50, 60});
    const Bytes runs = Block(15, {2, 3, 1, 0xfe, 2, 0, 1, 5, 2});
    const QImage flc =
        Decode(MakeFlic(0xAF12, 5, 2, {Block(18, {1, 2, 3}), colours, runs}), "picture.cel");
    ASSERT_EQ(flc.size(), QSize(5, 2));
    const QRgb grey0 = qRgb(0, 0, 0);
    const QRgb c1 = qRgb(10, 20, 30);
    const QRgb c2 = qRgb(40, 50, 60);
    const std::vector<QRgb> expected = {c1, c1, c1, c2, grey0, c2, c2, c2, c2, c2};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(flc.pixel(i % 5, i / 5), expected[i]) << i;

    // The older FLI: a 64-level palette and an uncompressed frame.
    const QImage fli = Decode(
        MakeFlic(0xAF11, 2, 1, {Block(11, {1, 0, 0, 2, 0, 0, 0, 63, 32, 0}), Block(16, {1, 0})}),
        "picture.cel");
    EXPECT_EQ(fli.pixel(0, 0), qRgb(255, 130, 0));
    EXPECT_EQ(fli.pixel(1, 0), qRgb(0, 0, 0));
}

TEST(AutodeskReader, BrokenFilesFailWithClearMessages) {
    const std::string invalid = "Autodesk image is not valid";
    const Bytes six(6, 1);
    const Bytes animator = MakeAnimator(3, 2, six);
    Bytes lyingBlock = MakeAnimatorPro(3, 2, {PaletteBlock(), Block(1, six)});
    lyingBlock[64] = 0xff;  // the palette block claims about 2 GB
    lyingBlock[67] = 0x7f;
    const std::vector<test::RejectedCase> cases = {
        {"empty", {}, {}, "autodesk.magic-unknown"},
        {"unknown magic", Bytes(900, 0), {}, "autodesk.magic-unknown"},
        {"palette cut short",
         Bytes(animator.begin(), animator.begin() + 500),
         {},
         "autodesk.truncated"},
        {"pixels cut short", Bytes(animator.begin(), animator.end() - 1), {}, "autodesk.truncated"},
        {"depth 4", MakeAnimator(3, 2, six, 4), {}, "autodesk.depth-unsupported"},
        {"compressed", MakeAnimator(3, 2, six, 8, 1), {}, "autodesk.compression-unsupported"},
        {"over the pixel cap", MakeAnimator(65535, 65535, six), {}, "autodesk.size-out-of-range"},
        {"empty picture", MakeAnimator(0, 2, six), {}, "autodesk.size-out-of-range"},
        {"pro depth 1 mask file",
         MakeAnimatorPro(3, 2, {Block(1, six)}, 1),
         {},
         "autodesk.pro-depth-unsupported"},
        {"pro without pixels",
         MakeAnimatorPro(3, 2, {PaletteBlock()}),
         {},
         "autodesk.no-pixel-block"},
        {"pro pixel block too small",
         MakeAnimatorPro(3, 2, {Block(1, {1, 2, 3})}),
         {},
         "autodesk.block-truncated"},
        {"pro palette block too small",
         MakeAnimatorPro(3, 2, {Block(0, {0, 0, 1}), Block(1, six)}),
         {},
         "autodesk.block-truncated"},
        {"pro block size below its header",
         MakeAnimatorPro(3, 2, {Bytes{0, 0, 0, 0, 1, 0}}),
         {},
         "autodesk.block-size-too-small"},
        {"pro block beyond the file", lyingBlock, {}, "autodesk.truncated"},
        {"pro header cut short",
         Bytes(lyingBlock.begin(), lyingBlock.begin() + 30),
         {},
         "autodesk.truncated"},
        {"flic byte run overflows the line",
         MakeFlic(0xAF12, 2, 1, {Block(15, {1, 3, 7})}),
         {},
         "flic.byte-run-past-line"},
        {"flic byte run cut short",
         MakeFlic(0xAF12, 4, 1, {Block(15, {1, 2, 7})}),
         {},
         "flic.byte-run-truncated"},
        {"flic copy too small",
         MakeFlic(0xAF12, 2, 2, {Block(16, {1, 2, 3})}),
         {},
         "flic.chunk-truncated"},
        {"flic palette past 256 entries",
         MakeFlic(0xAF12, 1, 1, {Block(4, {1, 0, 255, 2}), Block(16, {0})}),
         {},
         "flic.colours-past-palette"},
        {"flic frame without pixels",
         MakeFlic(0xAF12, 1, 1, {Block(18, {0, 0})}),
         {},
         "flic.no-pixel-chunk"},
        {"flic byte run too small for a huge picture",
         MakeFlic(0xAF12, 16384, 16384, {Block(15, {1, 0x7f, 1})}),
         {},
         "flic.byte-run-too-short"},
    };
    test::ExpectRejected([](const Bytes& b) { return Decode(b); }, cases, invalid);
}

TEST(AutodeskReader, DecodesReducedForASmallBox) {
    Bytes pixels;
    for (unsigned i = 0; i < 13 * 9; ++i) pixels.push_back(static_cast<std::uint8_t>(i * 7));
    EXPECT_EQ(test::CompareReducedDecode("picture.cel", MakeAnimator(13, 9, pixels), {3, 2}), "");
    EXPECT_EQ(
        test::CompareReducedDecode(
            "picture.pic", MakeAnimatorPro(13, 9, {PaletteBlock(), Block(1, pixels)}), {3, 2}),
        "");

    // A flic frame: the last of its pixel chunks is the picture, and a palette chunk after it
    // still colours it.
    Bytes runs;
    for (int y = 0; y < 9; ++y) {
        const Bytes line = {1, 0xfd, std::uint8_t(y), 9, 12, 10, std::uint8_t(30 + y)};
        runs.insert(runs.end(), line.begin(), line.end());
    }
    const Bytes flic = MakeFlic(
        0xAF12, 13, 9, {Block(16, pixels), Block(15, runs), Block(4, {1, 0, 9, 1, 200, 100, 0})});
    EXPECT_EQ(test::CompareReducedDecode("picture.cel", flic, {3, 2}), "");
    const QImage full = Decode(flic, "picture.cel");
    EXPECT_EQ(full.pixel(1, 2), qRgb(200, 100, 0));  // index 9 from the later palette chunk
}

}  // namespace
}  // namespace pw
