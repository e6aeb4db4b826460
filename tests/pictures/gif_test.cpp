// SPDX-License-Identifier: MIT
// The GIF reader against ImageMagick's first frame, coalesced on the logical screen (with
// fully transparent pixels written as 0, as the reader writes them), and against pictures
// spelled out pixel by pixel for files written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include "pictures/Readers.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"
#include "support/ReducedDecode.h"

namespace pw {
namespace {

using test::CompareImages;
using test::LoadReference;
using test::ReadDataFile;

QImage Read(const test::Bytes& bytes) { return test::DecodeWith(ReadGif, bytes, "x.gif"); }
std::string ErrorOf(const test::Bytes& bytes) { return test::ErrorWith(ReadGif, bytes, "x.gif"); }

// The first graphics control extension's delay set to `delay` hundredths.
std::vector<std::uint8_t> WithFirstDelay(std::vector<std::uint8_t> bytes, int delay) {
    const std::uint8_t control[] = {0x21, 0xF9, 0x04};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(control), std::end(control));
    EXPECT_NE(at, bytes.end());
    at[4] = static_cast<std::uint8_t>(delay);
    at[5] = static_cast<std::uint8_t>(delay >> 8);
    return bytes;
}

TEST(GifReader, ReadsTheFirstFrame) {
    struct Case {
        const char* name;
        int firstDelay;  // written over the file's, when not 0
    };
    const Case cases[] = {
        {"global", 0},  // the file's palette only
        {"interlaced", 0},
        {"transparent", 0},  // a graphics control extension with a transparent index
        {"animated", 0},     // the first image has a delay: the second is not shown
        // Built with gifbuild from the .txt beside it: an interlaced 8 x 6 frame with its own
        // palette and a transparent index, at (3, 2) on a 16 x 12 screen; then a second frame,
        // which the file's delay of 0 composes over the first (see below), so the first is
        // given a delay here.
        {"offset_local_interlaced", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = std::string("gif/") + c.name;
        std::vector<std::uint8_t> bytes = ReadDataFile(base + ".gif");
        if (c.firstDelay != 0) bytes = WithFirstDelay(bytes, c.firstDelay);
        EXPECT_EQ(CompareImages(Read(bytes), LoadReference(base + ".ref.png")), "");
    }
    // As written, the file's second image (opaque red, the whole screen) follows the first
    // without a delay, so the two appear together: all red.
    QImage red(16, 12, QImage::Format_ARGB32);
    red.fill(qRgb(255, 0, 0));
    EXPECT_EQ(CompareImages(Read(ReadDataFile("gif/offset_local_interlaced.gif")), red), "");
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
    std::vector<std::uint8_t> tallScreen = WithFrame(good, 0, 13, 400);
    tallScreen[8] = 400 & 0xFF;  // the screen as tall as the frame, so all its rows show
    tallScreen[9] = 400 >> 8;
    const std::vector<std::uint8_t> noScreenNoImage = {'G', 'I', 'F', '8', '9', 'a', 0,
                                                       0,   0,   0,   0,   0,   0,   0x3B};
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
        {"no screen size and no image", noScreenNoImage, "GIF image is not valid"},
        {"cut in the image data", {good.begin(), good.end() - 60}, "GIF image is not valid"},
        {"more lines than data", tallScreen, "GIF image is not valid"},
        {"screen over the pixel cap", hugeScreen, "GIF image is too large"},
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

// A GIF89a written here: a screen with a global palette of black, red, green and blue, then
// images, each with a graphics control extension.
struct GifImage {
    int left, top, width, height;
    std::vector<int> pixels;  // indexes, row by row
    int delay = 0;
    int disposal = 0;
    int transparent = -1;
    bool interlaced = false;
};

std::vector<std::uint8_t> ComposedGif(int screenWidth, int screenHeight,
                                      const std::vector<GifImage>& images, bool trailer = true) {
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    auto put16 = [&](int v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put16(screenWidth);
    put16(screenHeight);
    out.insert(out.end(), {0x81, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    for (const GifImage& image : images) {
        const int packed = (image.disposal << 2) | (image.transparent >= 0 ? 1 : 0);
        out.insert(out.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>(packed)});
        put16(image.delay);
        out.push_back(static_cast<std::uint8_t>(std::max(image.transparent, 0)));
        out.push_back(0);
        out.push_back(0x2C);
        put16(image.left);
        put16(image.top);
        put16(image.width);
        put16(image.height);
        out.push_back(image.interlaced ? 0x40 : 0);
        out.push_back(2);
        std::vector<int> stored;
        if (image.width > 0 && image.height > 0) {
            if (image.interlaced) {
                for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                    for (int y = start; y < image.height; y += step)
                        stored.insert(stored.end(), image.pixels.begin() + y * image.width,
                                      image.pixels.begin() + (y + 1) * image.width);
            } else {
                stored = image.pixels;
            }
            const std::vector<std::uint8_t> lzw = EncodeLzw(stored, 2, true);
            for (std::size_t at = 0; at < lzw.size(); at += 255) {
                const std::size_t n = std::min<std::size_t>(255, lzw.size() - at);
                out.push_back(static_cast<std::uint8_t>(n));
                out.insert(out.end(), lzw.begin() + at, lzw.begin() + at + n);
            }
        }
        out.push_back(0);
    }
    if (trailer) out.push_back(0x3B);
    return out;
}

// The expected picture, one string per row: k r g b for the palette's colours, . transparent.
QImage Spelled(const std::vector<std::string>& rows) {
    QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
                 QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const char c = rows[y][x];
            image.setPixel(x, y,
                           c == 'k'   ? qRgb(0, 0, 0)
                           : c == 'r' ? qRgb(255, 0, 0)
                           : c == 'g' ? qRgb(0, 255, 0)
                           : c == 'b' ? qRgb(0, 0, 255)
                                      : 0u);
        }
    }
    return image;
}

std::vector<int> Filled(int count, int index) { return std::vector<int>(count, index); }

// What shows first: every image up to the first with a delay, composed on the screen, each
// clipped to it; a file with nothing to show is the screen, transparent.
TEST(GifReader, ComposesTheImagesUpToTheFirstDelay) {
    const GifImage redScreen{0, 0, 4, 3, Filled(12, 1)};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::vector<std::string> expected;
    };
    std::vector<std::uint8_t> cut = ComposedGif(4, 3, {redScreen, {0, 0, 1, 1, {2}}}, false);
    cut.resize(cut.size() - 4);  // inside the second image's data
    const Case cases[] = {
        {"two images without a delay appear together",
         ComposedGif(4, 3, {redScreen, {1, 1, 2, 1, {2, 3}}}),
         {"rrrr", "rgbr", "rrrr"}},
        {"the first image with a delay ends the picture",
         ComposedGif(4, 3, {{0, 0, 4, 3, Filled(12, 1), 10}, {0, 0, 1, 1, {2}}}),
         {"rrrr", "rrrr", "rrrr"}},
        {"the image with the delay is still part of it",
         ComposedGif(4, 3, {redScreen, {0, 0, 1, 1, {2}, 10}, {1, 0, 1, 1, {3}}}),
         {"grrr", "rrrr", "rrrr"}},
        {"a transparent index shows what is below",
         ComposedGif(4, 3, {redScreen, {0, 0, 2, 1, {0, 2}, 0, 0, 0}}),
         {"rgrr", "rrrr", "rrrr"}},
        {"restoring to the background clears the area before the next image",
         ComposedGif(4, 3, {{0, 0, 2, 1, {1, 1}, 0, 2}, {3, 2, 1, 1, {3}}}),
         {"....", "....", "...b"}},
        {"restoring to the previous puts back what lay under the image",
         ComposedGif(4, 3, {redScreen, {0, 0, 4, 3, Filled(12, 2), 0, 3}, {0, 0, 1, 1, {3}}}),
         {"brrr", "rrrr", "rrrr"}},
        {"the last image is not disposed of",
         ComposedGif(4, 3, {redScreen, {1, 0, 1, 1, {3}, 0, 2}}),
         {"rbrr", "rrrr", "rrrr"}},
        {"an image followed by one outside the screen is disposed of",
         ComposedGif(4, 3, {redScreen, {1, 0, 1, 1, {3}, 0, 2}, {7, 7, 1, 1, {3}}}),
         {"r.rr", "rrrr", "rrrr"}},
        {"an interlaced image among them",
         ComposedGif(4, 3,
                     {{0, 0, 4, 3, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}, 0, 0, -1, true},
                      {3, 0, 1, 1, {0}}}),
         {"rrrk", "gggg", "bbbb"}},
        {"an image partly outside the screen is clipped to it",
         ComposedGif(4, 3, {{2, 1, 4, 4, Filled(16, 2)}}),
         {"....", "..gg", "..gg"}},
        {"an image wholly outside the screen shows nothing",
         ComposedGif(4, 3, {redScreen, {9, 9, 2, 2, Filled(4, 2)}}),
         {"rrrr", "rrrr", "rrrr"}},
        {"no image", ComposedGif(4, 3, {}), {"....", "....", "...."}},
        {"an image of no width", ComposedGif(4, 3, {{0, 0, 0, 3, {}}}), {"....", "....", "...."}},
        {"an image of no height", ComposedGif(4, 3, {{0, 0, 4, 0, {}}}), {"....", "....", "...."}},
        {"a screen of no size takes the first image's extent",
         ComposedGif(0, 0, {{1, 1, 2, 1, {1, 2}}}),
         {"...", ".rg"}},
        {"a file cut after its first image shows that image", cut, {"rrrr", "rrrr", "rrrr"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image;
        ASSERT_NO_THROW(image = Read(c.file));
        EXPECT_EQ(CompareImages(image, Spelled(c.expected)), "");
    }
}

// Images that overlap deeper than the decoders held at once may reach (1024) are left out from
// the first that would cross it, so a small file cannot hold thousands of decoders.
TEST(GifReader, ImagesOverlappingTooDeepAreLeftOut) {
    std::vector<GifImage> images(1024, GifImage{0, 0, 1, 2, {1, 1}});
    images.resize(1100, GifImage{0, 0, 1, 2, {2, 2}});
    QImage image;
    ASSERT_NO_THROW(image = Read(ComposedGif(1, 2, images)));
    EXPECT_EQ(CompareImages(image, Spelled({"r", "r"})), "");
    images.resize(1024);
    images.back() = GifImage{0, 0, 1, 2, {2, 2}};
    EXPECT_EQ(CompareImages(Read(ComposedGif(1, 2, images)), Spelled({"g", "g"})), "");
}

// Wide images hold a wide row each, so their memory reaches its cap long before the decoder
// count does: past it the later images are left out, as for images overlapping too deep.
TEST(GifReader, WideImagesPastTheirMemoryAreLeftOut) {
    const GifImage red{0, 0, 16384, 1, Filled(16384, 1)};
    const GifImage green{0, 0, 16384, 1, Filled(16384, 2)};
    std::vector<GifImage> images(800, red);
    images.push_back(green);
    EXPECT_EQ(CompareImages(Read(ComposedGif(1, 1, images)), Spelled({"r"})), "");
    images.resize(600);
    images.push_back(green);
    EXPECT_EQ(CompareImages(Read(ComposedGif(1, 1, images)), Spelled({"g"})), "");
}

// Composed at the box's scale, the picture is the full composition reduced.
TEST(GifReader, ComposesAtTheBoxScale) {
    std::vector<int> stripes;
    for (int i = 0; i < 64 * 48; ++i) stripes.push_back((i / 64 + i % 7) % 4);
    std::vector<int> checks;
    for (int i = 0; i < 30 * 20; ++i) checks.push_back((i / 30 + i % 30) % 2 ? 2 : 3);
    const std::vector<std::uint8_t> file = ComposedGif(64, 48,
                                                       {{0, 0, 64, 48, stripes, 0, 3},
                                                        {5, 7, 30, 20, checks, 0, 0, 3, true},
                                                        {50, 40, 20, 20, Filled(400, 1)}});
    EXPECT_EQ(test::CompareReducedDecode("x.gif", file, QSize(8, 6)), "");
}

}  // namespace
}  // namespace pw
