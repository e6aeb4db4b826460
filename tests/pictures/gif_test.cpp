// SPDX-License-Identifier: MIT
// The GIF reader against ImageMagick's first frame, coalesced on the logical screen (with
// fully transparent pixels written as 0, as the reader writes them).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include "pictures/Readers.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"

namespace pw {
namespace {

using test::CompareImages;
using test::LoadReference;
using test::ReadDataFile;

QImage Read(const test::Bytes& bytes) { return test::DecodeWith(ReadGif, bytes, "x.gif"); }
std::string ErrorOf(const test::Bytes& bytes) { return test::ErrorWith(ReadGif, bytes, "x.gif"); }

TEST(GifReader, ReadsTheFirstFrame) {
    const char* const names[] = {
        "global",  // the file's palette only
        "interlaced",
        "transparent",  // a graphics control extension with a transparent index
        "animated",     // the second frame is not shown
        // Built with gifbuild from the .txt beside it: an interlaced 8 x 6 frame with its own
        // palette and a transparent index, at (3, 2) on a 16 x 12 screen; then a second frame.
        "offset_local_interlaced",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string base = std::string("gif/") + name;
        EXPECT_EQ(
            CompareImages(Read(ReadDataFile(base + ".gif")), LoadReference(base + ".ref.png")), "");
    }
}

// global.gif: a 13 x 11 frame at (0, 0), descriptor "2C 0000 0000 0D00 0B00".
std::vector<std::uint8_t> WithFrame(std::vector<std::uint8_t> bytes, int left, int width,
                                    int height) {
    const std::uint8_t descriptor[] = {0x2C, 0, 0, 0, 0, 13, 0, 11, 0};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(descriptor), std::end(descriptor));
    EXPECT_NE(at, bytes.end());
    const std::uint8_t fields[] = {static_cast<std::uint8_t>(left),
                                   static_cast<std::uint8_t>(left >> 8),
                                   0,
                                   0,
                                   static_cast<std::uint8_t>(width),
                                   static_cast<std::uint8_t>(width >> 8),
                                   static_cast<std::uint8_t>(height),
                                   static_cast<std::uint8_t>(height >> 8)};
    std::copy(std::begin(fields), std::end(fields), at + 1);
    return bytes;
}

TEST(GifReader, BrokenFilesGiveTheirErrors) {
    const std::vector<std::uint8_t> good = ReadDataFile("gif/global.gif");
    std::vector<std::uint8_t> hugeScreen = good;
    hugeScreen[6] = hugeScreen[7] = hugeScreen[8] = hugeScreen[9] = 0xFF;  // 65535 x 65535
    const std::vector<std::uint8_t> noImage = {'G', 'I', 'F', '8', '9', 'a', 1,
                                               0,   1,   0,   0,   0,   0,   0x3B};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    const Case cases[] = {
        {"zero bytes", {}, "GIF image is not valid"},
        {"not a GIF",
         {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0, 0},
         "GIF image is not valid"},
        {"cut in the screen descriptor",
         {good.begin(), good.begin() + 9},
         "GIF image is not valid"},
        {"no image before the trailer", noImage, "GIF image is not valid"},
        {"cut in the image data", {good.begin(), good.end() - 60}, "GIF image is not valid"},
        {"more lines than data", WithFrame(good, 0, 13, 400), "GIF image is not valid"},
        {"frame width 0", WithFrame(good, 0, 0, 11), "GIF image is not valid"},
        {"screen over the pixel cap", hugeScreen, "GIF image is too large"},
        {"frame far outside the screen", WithFrame(good, 65535, 9000, 11),
         "GIF image is not valid"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.bytes), c.message) << c.name;
}

// A GIF LZW encoder, written from the format's description: codes packed first bit lowest,
// the code size growing as the table fills. When the table is full it either starts again with
// a clear code, as most encoders do, or goes on with the full table, which decoders must take.
std::vector<std::uint8_t> EncodeLzw(const std::vector<int>& pixels, int minCodeSize,
                                    bool clearWhenFull) {
    const int clear = 1 << minCodeSize;
    int size = minCodeSize + 1;
    int next = clear + 2;
    std::map<std::pair<int, int>, int> table;
    std::vector<std::uint8_t> packed;
    std::uint32_t bits = 0;
    int count = 0;
    auto putCode = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += size;
        for (; count >= 8; count -= 8, bits >>= 8)
            packed.push_back(static_cast<std::uint8_t>(bits));
    };
    putCode(clear);
    int string = pixels[0];
    for (std::size_t i = 1; i <= pixels.size(); ++i) {
        if (i < pixels.size()) {
            const auto found = table.find({string, pixels[i]});
            if (found != table.end()) {
                string = found->second;
                continue;
            }
        }
        putCode(string);
        if (i == pixels.size()) break;
        if (next < 4096) {
            table[{string, pixels[i]}] = next++;
            if (next > (1 << size) && size < 12) ++size;
        } else if (clearWhenFull) {
            putCode(clear);
            table.clear();
            size = minCodeSize + 1;
            next = clear + 2;
        }
        string = pixels[i];
    }
    putCode(clear + 1);
    if (count > 0) packed.push_back(static_cast<std::uint8_t>(bits));
    return packed;
}

// A GIF89a of one frame covering the screen, with a 256-colour global palette in which colour
// i is (i, 255 - i, i / 2).
std::vector<std::uint8_t> OneFrameGif(int width, int height, int minCodeSize,
                                      const std::vector<std::uint8_t>& lzw) {
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    auto put16 = [&](int v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put16(width);
    put16(height);
    out.insert(out.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i)
        out.insert(out.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                               static_cast<std::uint8_t>(i / 2)});
    out.push_back(0x2C);
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(minCodeSize));
    for (std::size_t at = 0; at < lzw.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, lzw.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), lzw.begin() + at, lzw.begin() + at + n);
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

// Minimum code sizes above 8, which giflib refuses, and a stream that goes on with a full code
// table. Indexes past the 256-colour palette show black.
TEST(GifReader, DecodesEveryCodeSize) {
    struct Case {
        int minCodeSize;
        bool clearWhenFull;
        int width, height;
        int modulus;  // pixel values below this
    };
    const Case cases[] = {
        {2, true, 7, 5, 4},          {8, true, 64, 64, 256},   {8, false, 160, 120, 256},
        {9, true, 64, 64, 300},      {10, true, 96, 64, 1024}, {11, true, 64, 80, 2048},
        {11, false, 160, 120, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code size " + std::to_string(c.minCodeSize) +
                     (c.clearWhenFull ? "" : ", full table kept"));
        std::vector<int> pixels;
        for (int i = 0; i < c.width * c.height; ++i)
            pixels.push_back(i % 97 < 40 ? (i / 7) % c.modulus
                                         : (i * 2654435761u >> 7) % c.modulus);
        QImage image;
        ASSERT_NO_THROW(image =
                            Read(OneFrameGif(c.width, c.height, c.minCodeSize,
                                             EncodeLzw(pixels, c.minCodeSize, c.clearWhenFull))));
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        for (int i = 0; i < c.width * c.height; ++i) {
            const int v = pixels[i];
            const QRgb expected = v < 256 ? qRgb(v, 255 - v, v / 2) : qRgb(0, 0, 0);
            ASSERT_EQ(image.pixel(i % c.width, i / c.width), expected) << "pixel " << i;
        }
    }
}

TEST(GifReader, BrokenLzwDataGivesItsError) {
    const std::vector<int> pixels(16, 1);
    // Size-3 codes: clear (4), a pixel, then 7, two past the next code to be defined (6).
    const std::vector<std::uint8_t> farCode = {static_cast<std::uint8_t>(4 | (1 << 3) | (7 << 6)),
                                               0x01};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"minimum code size 12", OneFrameGif(4, 4, 12, EncodeLzw(pixels, 11, true))},
        {"minimum code size 0", OneFrameGif(4, 4, 0, EncodeLzw(pixels, 2, true))},
        {"a code not yet in the table", OneFrameGif(4, 4, 2, farCode)},
        {"the end code before the last pixel", OneFrameGif(4, 5, 2, EncodeLzw(pixels, 2, true))},
        {"no data", OneFrameGif(4, 4, 2, {})},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.bytes), "GIF image is not valid") << c.name;
}

}  // namespace
}  // namespace pw
