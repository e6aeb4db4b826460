// SPDX-License-Identifier: MIT
#pragma once
// Shared by the WMF and EMF tests: a GUI application for text, a small DIB, and a coarse
// comparison with another program's rendering.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "support/ByteWriter.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"

namespace pw::test {

// Text is drawn only with a GUI application object (and its font database).
class GuiEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "metafile_test";
        static char* argv[] = {name, nullptr};
        app_ = new QGuiApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

  private:
    QGuiApplication* app_ = nullptr;
};

constexpr QRgb kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00,
               kBlue = 0x0000FF, kYellow = 0xFFFF00;

// A bottom-up 24-bit DIB, header and bits back to back; `rows` top row first, as 0xRRGGBB.
inline Bytes PackedDib24(const std::vector<std::vector<std::uint32_t>>& rows) {
    const int height = static_cast<int>(rows.size());
    const int width = static_cast<int>(rows[0].size());
    Bytes b;
    Put32(b, 40);
    Put32(b, width);
    Put32(b, height);
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (int y = height - 1; y >= 0; --y) {
        std::size_t lineStart = b.size();
        for (std::uint32_t c : rows[static_cast<std::size_t>(y)]) {
            b.push_back(static_cast<std::uint8_t>(c & 0xFF));
            b.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
            b.push_back(static_cast<std::uint8_t>((c >> 16) & 0xFF));
        }
        while ((b.size() - lineStart) % 4 != 0) b.push_back(0);
    }
    return b;
}

inline QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

// The bitmap of the bitmap tests: red and green over blue and yellow.
inline Bytes ColourCardDib() { return PackedDib24({{kRed, kGreen}, {kBlue, kYellow}}); }

// A bottom-up RLE8 DIB of `width` x `height` whose colour table is `colours` (0xRRGGBB) and
// whose first (bottom) `filledRows` rows are colour 1; the stream ends there, which leaves the
// rows above it colour 0. Its header and colour table are the first InfoBytes() of it.
inline Bytes PackedRle8Dib(int width, int height, const std::vector<std::uint32_t>& colours,
                           int filledRows = 0) {
    Bytes b;
    for (std::int64_t v : {40, width, height}) Put32(b, static_cast<std::uint32_t>(v));
    Put16(b, 1);
    Put16(b, 8);
    Put32(b, 1);  // RLE8
    Put32(b, 0);  // size of the bits, not needed
    for (std::int64_t v : {0, 0, static_cast<int>(colours.size()), 0})
        Put32(b, static_cast<std::uint32_t>(v));
    for (std::uint32_t c : colours) Put32(b, c);
    for (int y = 0; y < filledRows; ++y) {
        for (int left = width; left > 0; left -= 255) {
            b.push_back(static_cast<std::uint8_t>(left < 255 ? left : 255));
            b.push_back(1);
        }
        b.insert(b.end(), {0, 0});  // end of row
    }
    b.insert(b.end(), {0, 1});  // end of bitmap
    while (b.size() % 4 != 0) b.push_back(0);
    return b;
}

inline std::size_t Rle8InfoBytes(const std::vector<std::uint32_t>& colours) {
    return 40 + 4 * colours.size();
}

// The colour card drawn upright: its quarters' centres at `near` and `far` on either axis, and
// white left at (`outside`, `outside`).
inline void ExpectUprightColourCard(const QImage& image, int near, int far, int outside) {
    EXPECT_EQ(Pixel(image, near, near), kRed);
    EXPECT_EQ(Pixel(image, far, near), kGreen);
    EXPECT_EQ(Pixel(image, near, far), kBlue);
    EXPECT_EQ(Pixel(image, far, far), kYellow);
    EXPECT_EQ(Pixel(image, outside, outside), kWhite);
}

// Means of 8x8 blocks: antialiased edges of two renderers fall up to a pixel apart and text
// comes from different rasterisers, which block means even out; a missing, misplaced or
// wrongly coloured shape still moves them by far more than the tolerance.
inline std::string CompareCoarsely(const QImage& actual, const QImage& reference, int tolerance) {
    if (actual.size() != reference.size()) return CompareImages(actual, reference);
    const QSize coarse((actual.width() + 7) / 8, (actual.height() + 7) / 8);
    const auto blocks = [&](const QImage& image) {
        return image.convertToFormat(QImage::Format_RGB32)
            .scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    return CompareImages(blocks(actual), blocks(reference), tolerance);
}

// Files another program wrote, tests/data/<format>/<name>.<format>, each drawn coarsely like
// that program's own rendering <name>-reference.png.
struct OfficeCase {
    const char* name;
    int tolerance;
};
inline void ExpectDrawnLikeReferences(const Decoder& read, const std::string& format,
                                      const std::vector<OfficeCase>& cases) {
    const std::string extension = "." + format;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = format + "/" + c.name;
        const Bytes bytes = ReadDataFile(stem + extension);
        const QImage reference = LoadReference(stem + "-reference.png");
        EXPECT_EQ(CompareCoarsely(read(bytes), reference, c.tolerance), "");
    }
}

}  // namespace pw::test
