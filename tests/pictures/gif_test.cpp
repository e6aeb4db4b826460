// SPDX-License-Identifier: MIT
// The GIF reader against ImageMagick's first frame, coalesced on the logical screen (with
// fully transparent pixels written as 0, as the reader writes them), and against pictures
// spelled out pixel by pixel for files written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include "pictures/Readers.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/library/GifLzw.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"
#include "support/ReducedDecode.h"
#include "support/ReferenceGifLzw.h"

namespace pw {
namespace {

using test::CompareImages;
using test::LoadReference;
using test::ReadDataFile;

QImage Read(const test::Bytes& bytes) { return test::DecodeWith(ReadGif, bytes, "x.gif"); }
std::string ErrorOf(const test::Bytes& bytes) { return test::ErrorWith(ReadGif, bytes, "x.gif"); }

// The check that refuses `bytes` (the error's reason), or "no error".
std::string ReasonOf(const std::vector<std::uint8_t>& bytes) {
    try {
        test::DecodeWith(ReadGif, bytes, "x.gif");
    } catch (const PictureError& e) {
        return e.reason();
    }
    return "no error";
}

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
const std::uint8_t kGlobalDescriptor[] = {0x2C, 0, 0, 0, 0, 13, 0, 11, 0};

std::vector<std::uint8_t> WithFrame(std::vector<std::uint8_t> bytes, int left, int width,
                                    int height) {
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(kGlobalDescriptor),
                          std::end(kGlobalDescriptor));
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
        std::string reason;
    };
    const Case cases[] = {
        {"zero bytes", {}, "GIF image is not valid", "gif.not-a-gif"},
        {"not a GIF",
         {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0, 0},
         "GIF image is not valid",
         "gif.not-a-gif"},
        {"cut in the screen descriptor",
         {good.begin(), good.begin() + 9},
         "GIF image is not valid",
         "gif.not-a-gif"},
        {"no screen size and no image", noScreenNoImage, "GIF image is not valid",
         "gif.screen-empty"},
        {"cut in the image data",
         {good.begin(), good.end() - 60},
         "GIF image is not valid",
         "gif.lzw-data-ended"},
        {"an image with a size cut in its descriptor",
         {good.begin(), std::search(good.begin(), good.end(), std::begin(kGlobalDescriptor),
                                    std::end(kGlobalDescriptor)) +
                            9},
         "GIF image is not valid",
         "gif.descriptor-cut-short"},
        {"more lines than data", tallScreen, "GIF image is not valid", "gif.lzw-end-code-early"},
        {"screen over the pixel cap", hugeScreen, "GIF image is too large", "gif.screen-too-large"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf(c.bytes), c.message) << c.name;
        EXPECT_EQ(ReasonOf(c.bytes), c.reason) << c.name;
    }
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
                                      const std::vector<std::uint8_t>& lzw,
                                      bool interlaced = false) {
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
    out.push_back(interlaced ? 0x40 : 0);
    out.push_back(static_cast<std::uint8_t>(minCodeSize));
    for (std::size_t at = 0; at < lzw.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, lzw.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), lzw.begin() + std::ptrdiff_t(at),
                   lzw.begin() + std::ptrdiff_t(at + n));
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
        pixels.reserve(std::size_t(c.width) * c.height);
        for (int i = 0; i < c.width * c.height; ++i)
            pixels.push_back(i % 97 < 40 ? (i / 7) % c.modulus
                                         : static_cast<int>((i * 2654435761u >> 7) % c.modulus));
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
        std::string reason;
    };
    const Case cases[] = {
        {"minimum code size 12", OneFrameGif(4, 4, 12, EncodeLzw(pixels, 11, true)),
         "gif.min-code-size-invalid"},
        {"minimum code size 0", OneFrameGif(4, 4, 0, EncodeLzw(pixels, 2, true)),
         "gif.min-code-size-invalid"},
        {"a code not yet in the table", OneFrameGif(4, 4, 2, farCode), "gif.lzw-code-past-table"},
        {"the end code before the last pixel", OneFrameGif(4, 5, 2, EncodeLzw(pixels, 2, true)),
         "gif.lzw-end-code-early"},
        {"no data", OneFrameGif(4, 4, 2, {}), "gif.lzw-data-ended"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf(c.bytes), "GIF image is not valid") << c.name;
        EXPECT_EQ(ReasonOf(c.bytes), c.reason) << c.name;
    }
}

// Where a GIF's first image lies: its descriptor's fields, its palette and where its LZW data
// starts, found by walking the blocks before it.
struct FirstImage {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int minCodeSize = 0;
    std::size_t data = 0;
    std::vector<QRgb> palette;  // 2^minCodeSize colours, black past the file's
};

FirstImage FindFirstImage(const std::vector<std::uint8_t>& bytes) {
    auto u16 = [&](std::size_t at) { return bytes.at(at) | (bytes.at(at + 1) << 8); };
    auto colours = [&](std::size_t at, int packed, std::vector<QRgb>& out) {
        const int count = 2 << (packed & 7);
        for (int i = 0; i < count; ++i)
            out.push_back(qRgb(bytes.at(at + std::size_t{3} * i),
                               bytes.at(at + std::size_t{3} * i + 1),
                               bytes.at(at + std::size_t{3} * i + 2)));
        return at + 3 * std::size_t(count);
    };
    std::vector<QRgb> global;
    std::size_t at = 13;
    if (bytes.at(10) & 0x80) at = colours(13, bytes[10], global);
    while (bytes.at(at) == 0x21) {
        at += 2;
        while (bytes.at(at) != 0) at += 1 + bytes[at];
        ++at;
    }
    EXPECT_EQ(bytes.at(at), 0x2C);
    FirstImage image;
    image.left = u16(at + 1);
    image.top = u16(at + 3);
    image.width = u16(at + 5);
    image.height = u16(at + 7);
    const int packed = bytes.at(at + 9);
    image.interlaced = (packed & 0x40) != 0;
    at += 10;
    if (packed & 0x80) at = colours(at, packed, image.palette);
    if (!(packed & 0x80)) image.palette = global;
    image.minCodeSize = bytes.at(at);
    image.data = at + 1;
    image.palette.resize(std::size_t{1} << image.minCodeSize, qRgb(0, 0, 0));
    return image;
}

// The first image's indexes, row by row as stored, from the decoder under test (reading from a
// source, a row at a time) and from the reference; empty where one ends first.
std::vector<std::uint16_t> DecodeRows(const std::vector<std::uint8_t>& bytes,
                                      const FirstImage& image, bool reference) {
    const std::size_t width = std::size_t(image.width);
    std::vector<std::uint16_t> out(width * std::size_t(image.height));
    MemorySource source(ByteView(bytes.data(), bytes.size()));
    GifLzw decoder(source, image.data, image.minCodeSize);
    test::ReferenceGifLzw old(bytes, image.data, image.minCodeSize);
    for (int y = 0; y < image.height; ++y) {
        std::uint16_t* row = out.data() + std::size_t(y) * width;
        if (!(reference ? old.read(row, width) : decoder.read(row, width))) return {};
    }
    return out;
}

// The first image on a screen of its own size as the reference decodes it, its rows put in
// picture order, without transparency.
QImage ReferencePicture(const std::vector<std::uint8_t>& bytes) {
    const FirstImage image = FindFirstImage(bytes);
    const std::vector<std::uint16_t> stored = DecodeRows(bytes, image, true);
    std::vector<int> order;
    for (const auto& [start, step] :
         image.interlaced ? std::vector<std::pair<int, int>>{{0, 8}, {4, 8}, {2, 4}, {1, 2}}
                          : std::vector<std::pair<int, int>>{{0, 1}})
        for (int y = start; y < image.height; y += step) order.push_back(y);
    QImage picture(image.width, image.height, QImage::Format_RGB32);
    for (std::size_t i = 0; i < order.size() && !stored.empty(); ++i)
        for (int x = 0; x < image.width; ++x)
            picture.setPixel(x, order[i], image.palette[stored[i * std::size_t(image.width) + x]]);
    return picture;
}

// A quantised photo at 2^minCodeSize levels: noisy gradients, where the code table fills many
// times over, between flat bands, whose strings grow long and run over narrow rows.
std::vector<int> PhotoLikeIndexes(int width, int height, int minCodeSize) {
    std::vector<int> pixels;
    std::uint32_t seed = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>((seed >> 24) % 48) - 24;
            const int band = y * 4 / height;
            const int v =
                band % 2
                    ? 80 * band
                    : std::clamp((x * 3 + y * 2) * 255 / (3 * width + 2 * height) + noise, 0, 255);
            pixels.push_back((std::min(v, 255) << minCodeSize) >> 8);
        }
    return pixels;
}

std::vector<int> InterlacedOrder(const std::vector<int>& pixels, int width, int height) {
    std::vector<int> stored;
    for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < height; y += step)
            stored.insert(stored.end(), pixels.begin() + std::ptrdiff_t{y} * width,
                          pixels.begin() + std::ptrdiff_t{y + 1} * width);
    return stored;
}

// The decoder against the reference, on the fixtures and on photo-like pictures of every code
// size, with clear codes and with a table kept full (4095 codes, no clear), interlaced or not,
// a row at a time (narrow rows make strings run over several rows); and the reader's picture
// against the reference's, at full size and at the box's scale.
TEST(GifReader, DecodesAsTheReferenceDecoder) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    for (const char* name : {"global", "interlaced", "transparent", "animated"})
        files.emplace_back(name, ReadDataFile(std::string("gif/") + name + ".gif"));
    // From 2, the smallest size writers use (giflib writes two-colour pictures with 2 too); at 1
    // the encoder here widens its codes one code later than decoders do.
    for (int minCodeSize = 2; minCodeSize <= GifLzw::kMaxMinCodeSize; ++minCodeSize)
        for (const bool clearWhenFull : {true, false})
            for (const bool interlaced : {false, true})
                for (const auto& [width, height] : {std::pair{160, 120}, {3, 2000}}) {
                    std::vector<int> pixels = PhotoLikeIndexes(width, height, minCodeSize);
                    if (interlaced) pixels = InterlacedOrder(pixels, width, height);
                    files.emplace_back(
                        "code size " + std::to_string(minCodeSize) +
                            (clearWhenFull ? "" : ", full table kept") +
                            (interlaced ? ", interlaced" : "") + ", " + std::to_string(width) +
                            " wide",
                        OneFrameGif(width, height, minCodeSize,
                                    EncodeLzw(pixels, minCodeSize, clearWhenFull), interlaced));
                }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const FirstImage image = FindFirstImage(bytes);
        const std::vector<std::uint16_t> expected = DecodeRows(bytes, image, true);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(DecodeRows(bytes, image, false), expected);
        if (!name.starts_with("code size")) continue;
        const QImage picture = ReferencePicture(bytes);
        const QSize box(picture.width() / 5 + 1, picture.height() / 7 + 1);
        QImage full, reduced;
        EXPECT_NO_THROW(full = Read(bytes));
        EXPECT_NO_THROW(reduced = test::DecodeWith(ReadGif, bytes, "x.gif", box));
        EXPECT_EQ(CompareImages(full, picture), "");
        EXPECT_EQ(CompareImages(reduced, ReduceToFit(picture, box), 1), "");
    }
}

// A source that counts what it gives.
class CountingSource final : public ByteSource {
  public:
    explicit CountingSource(const std::vector<std::uint8_t>& bytes)
        : inner_(ByteView(bytes.data(), bytes.size())) {}
    std::uint64_t size() const override { return inner_.size(); }
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) override {
        const std::size_t got = inner_.read(offset, out, n);
        given += got;
        return got;
    }
    std::uint64_t given = 0;

  private:
    MemorySource inner_;
};

// A file of one image, interlaced or not, is read once: no byte is asked for twice but the few
// after the image's data, which the decoder's last buffer takes before giflib reads on.
TEST(GifReader, ReadsTheFileOnce) {
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        std::vector<int> pixels = PhotoLikeIndexes(400, 300, 8);
        if (interlaced) pixels = InterlacedOrder(pixels, 400, 300);
        const std::vector<std::uint8_t> bytes =
            OneFrameGif(400, 300, 8, EncodeLzw(pixels, 8, true), interlaced);
        for (const QSize box : {QSize(), QSize(50, 40)}) {
            CountingSource source(bytes);
            ASSERT_NO_THROW(ReadGif(PictureInput{&source, "x.gif", box}));
            EXPECT_LE(source.given, bytes.size() + 16);
        }
    }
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
                        stored.insert(stored.end(),
                                      image.pixels.begin() + std::ptrdiff_t{y} * image.width,
                                      image.pixels.begin() + std::ptrdiff_t{y + 1} * image.width);
            } else {
                stored = image.pixels;
            }
            const std::vector<std::uint8_t> lzw = EncodeLzw(stored, 2, true);
            for (std::size_t at = 0; at < lzw.size(); at += 255) {
                const std::size_t n = std::min<std::size_t>(255, lzw.size() - at);
                out.push_back(static_cast<std::uint8_t>(n));
                out.insert(out.end(), lzw.begin() + std::ptrdiff_t(at),
                           lzw.begin() + std::ptrdiff_t(at + n));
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
    // An image of no width or height whose descriptor or colour table the file cuts short.
    const std::vector<std::uint8_t> noWidth = ComposedGif(4, 3, {{0, 0, 0, 3, {}}}, false);
    const std::size_t descriptor = 8 + 13 + 12;  // after the header, screen, palette, control
    ASSERT_EQ(noWidth[descriptor], 0x2C);
    auto cutAt = [](std::vector<std::uint8_t> bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    std::vector<std::uint8_t> noHeightCutInTable = ComposedGif(4, 3, {{0, 0, 4, 0, {}}}, false);
    noHeightCutInTable[descriptor + 9] = 0x87;  // a local table of 256 colours, of which 2 are here
    noHeightCutInTable.resize(descriptor + 10 + 6);
    std::vector<int> rows;
    rows.reserve(std::size_t{4} * 9);
    for (int i = 0; i < 4 * 9; ++i) rows.push_back(i / 4 % 3 + 1);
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
        {"an image of no width cut before its height",
         cutAt(noWidth, descriptor + 7),
         {"....", "....", "...."}},
        {"an image of no width cut before its code size",
         cutAt(noWidth, descriptor + 10),
         {"....", "....", "...."}},
        {"an image of no height cut in its colour table",
         noHeightCutInTable,
         {"....", "....", "...."}},
        {"an interlaced image alone, partly outside the screen",
         ComposedGif(4, 3, {{1, 1, 4, 9, rows, 0, 0, -1, true}}),
         {"....", ".rrr", ".ggg"}},
        {"an interlaced image alone, transparent in places, then disposed of",
         ComposedGif(4, 3,
                     {{0, 0, 4, 3, {1, 1, 0, 1, 2, 2, 2, 2, 3, 3, 3, 3}, 0, 2, 0, true},
                      {0, 0, 1, 1, {2}, 0, 0, 0, false}}),
         {"g...", "....", "...."}},
        {"an interlaced image alone, transparent in places",
         ComposedGif(4, 3, {{0, 0, 4, 3, {1, 1, 0, 1, 2, 2, 2, 2, 3, 3, 3, 3}, 0, 0, 0, true}}),
         {"rr.r", "gggg", "bbbb"}},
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
    stripes.reserve(std::size_t{64} * 48);
    for (int i = 0; i < 64 * 48; ++i) stripes.push_back((i / 64 + i % 7) % 4);
    std::vector<int> checks;
    checks.reserve(std::size_t{30} * 20);
    for (int i = 0; i < 30 * 20; ++i) checks.push_back((i / 30 + i % 30) % 2 ? 2 : 3);
    const std::vector<std::uint8_t> file = ComposedGif(64, 48,
                                                       {{0, 0, 64, 48, stripes, 0, 3},
                                                        {5, 7, 30, 20, checks, 0, 0, 3, true},
                                                        {50, 40, 20, 20, Filled(400, 1)}});
    EXPECT_EQ(test::CompareReducedDecode("x.gif", file, QSize(8, 6)), "");
}

}  // namespace
}  // namespace pw
