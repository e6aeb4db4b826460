// SPDX-License-Identifier: MIT
// RLA reader. No tool on the machine writes RLA, so the files are built here from the format's
// documented layout (740-byte big-endian header, scanline offset table with the bottom line
// first, per channel a 16-bit length and signed-count runs, wide samples byte-planar), and the
// expected pixels come from the same sample function that filled them.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pictures/PictureFile.h"
#include "support/PictureCases.h"
#include "support/ReducedDecode.h"

namespace pw {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Layout {
    int width = 4;
    int height = 3;
    int left = 0;  // active window origin
    int bottom = 0;
    int colour = 3;  // channel counts
    int matte = 0;
    int aux = 0;
    int colourBits = 8;
    int matteBits = 8;
    int colourType = 0;
};

// Sample of channel c (colour channels first, then matte, then aux) at column x of the
// picture's row y counted from the top.
using SampleFn = std::function<unsigned(int c, int x, int y)>;

// Repeat runs for three or more equal bytes, literal runs otherwise.
Bytes Encode(const Bytes& in) {
    Bytes out;
    std::size_t i = 0;
    while (i < in.size()) {
        std::size_t run = 1;
        while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(run - 1));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        std::size_t literal = 0;
        while (i + literal < in.size() && literal < 128 &&
               !(i + literal + 2 < in.size() && in[i + literal] == in[i + literal + 1] &&
                 in[i + literal] == in[i + literal + 2])) {
            ++literal;
        }
        out.push_back(static_cast<std::uint8_t>(-static_cast<int>(literal)));
        out.insert(out.end(), in.begin() + static_cast<long>(i),
                   in.begin() + static_cast<long>(i + literal));
        i += literal;
    }
    return out;
}

Bytes MakeRla(const Layout& l, const SampleFn& sample) {
    Bytes out(740, 0);
    // The full window is larger than the active one and starts elsewhere.
    test::PutBe16(out, 0, static_cast<unsigned>(l.left - 5));
    test::PutBe16(out, 2, static_cast<unsigned>(l.left + l.width + 5));
    test::PutBe16(out, 4, static_cast<unsigned>(l.bottom - 5));
    test::PutBe16(out, 6, static_cast<unsigned>(l.bottom + l.height + 5));
    test::PutBe16(out, 8, static_cast<unsigned>(l.left));
    test::PutBe16(out, 10, static_cast<unsigned>(l.left + l.width - 1));
    test::PutBe16(out, 12, static_cast<unsigned>(l.bottom));
    test::PutBe16(out, 14, static_cast<unsigned>(l.bottom + l.height - 1));
    test::PutBe16(out, 18, static_cast<unsigned>(l.colourType));
    test::PutBe16(out, 20, static_cast<unsigned>(l.colour));
    test::PutBe16(out, 22, static_cast<unsigned>(l.matte));
    test::PutBe16(out, 24, static_cast<unsigned>(l.aux));
    test::PutBe16(out, 26, 0xfffe);  // revision
    test::PutBe16(out, 658, static_cast<unsigned>(l.colourBits));
    test::PutBe16(out, 662, static_cast<unsigned>(l.matteBits));
    test::PutBe16(out, 666, 8);  // aux bits
    const std::size_t table = out.size();
    out.resize(table + 4 * static_cast<std::size_t>(l.height));
    for (int line = 0; line < l.height; ++line) {
        const std::size_t offset = out.size();
        test::PutBe16(out, table + 4 * std::size_t(line), static_cast<unsigned>(offset >> 16));
        test::PutBe16(out, table + 4 * std::size_t(line) + 2,
                      static_cast<unsigned>(offset & 0xffff));
        const int y = l.height - 1 - line;
        for (int c = 0; c < l.colour + l.matte + l.aux; ++c) {
            const int bits = c < l.colour ? l.colourBits : c < l.colour + l.matte ? l.matteBits : 8;
            const int bytes = (bits + 7) / 8;
            Bytes planar(static_cast<std::size_t>(l.width * bytes));
            for (int b = 0; b < bytes; ++b) {
                for (int x = 0; x < l.width; ++x) {
                    planar[b * l.width + x] =
                        static_cast<std::uint8_t>(sample(c, x, y) >> (8 * (bytes - 1 - b)));
                }
            }
            const Bytes record = Encode(planar);
            out.push_back(static_cast<std::uint8_t>(record.size() >> 8));
            out.push_back(static_cast<std::uint8_t>(record.size()));
            out.insert(out.end(), record.begin(), record.end());
        }
    }
    return out;
}

// Distinct per channel, row and column, with some runs long enough to be repeat-coded.
unsigned Sample8(int c, int x, int y) {
    return x < 2 ? 40u * static_cast<unsigned>(c + 1)
                 : static_cast<unsigned>(c * 70 + x * 9 + y * 31) % 251;
}

// The sample as a colour level.
int Level(int c, int x, int y) { return static_cast<int>(Sample8(c, x, y)); }

QImage Decode(const Bytes& bytes, const char* name = "picture.rla") {
    return DecodePicture(name, bytes);
}

TEST(RlaReader, ReadsTheActiveWindowBottomUp) {
    struct Case {
        const char* name;
        Layout layout;
        SampleFn sample;
        std::function<QRgb(int x, int y)> expected;
    };
    Layout rgb;
    rgb.width = 7;
    rgb.height = 3;
    rgb.left = 100;
    rgb.bottom = 50;
    Layout matte = rgb;
    matte.matte = 1;
    // 3ds Max style: more colour channels than RGB, a matte, then auxiliary channels.
    Layout rpf = matte;
    rpf.colour = 4;
    rpf.aux = 2;
    Layout wide = matte;
    wide.colourBits = 16;
    wide.colourType = 1;
    wide.matteBits = 16;
    Layout grey = rgb;
    grey.colour = 1;
    auto rgbOf = [](int x, int y) { return qRgb(Level(0, x, y), Level(1, x, y), Level(2, x, y)); };
    auto withMatte = [](int matteChannel) {
        return [matteChannel](int x, int y) {
            return qRgba(Level(0, x, y), Level(1, x, y), Level(2, x, y), Level(matteChannel, x, y));
        };
    };
    // 16-bit samples v * 257 + 100 round back to v.
    auto sample16 = [](int c, int x, int y) { return Sample8(c, x, y) * 257 + 100; };
    const std::vector<Case> cases = {
        {"rgb 8-bit", rgb, Sample8, rgbOf},
        {"rgb with matte", matte, Sample8, withMatte(3)},
        {"extra colour and aux channels", rpf, Sample8, withMatte(4)},
        {"16-bit byte-planar", wide, sample16, withMatte(3)},
        {"one grey channel", grey, Sample8,
         [](int x, int y) { return qRgb(Level(0, x, y), Level(0, x, y), Level(0, x, y)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = Decode(MakeRla(c.layout, c.sample));
        ASSERT_EQ(image.size(), QSize(c.layout.width, c.layout.height));
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                ASSERT_EQ(image.pixel(x, y), c.expected(x, y)) << "at " << x << "," << y;
            }
        }
    }
}

TEST(RlaReader, TenBitSamplesScaleToFullRange) {
    Layout l;
    l.width = 2;
    l.height = 1;
    l.colourBits = 10;
    const QImage image =
        Decode(MakeRla(l, [](int, int x, int) { return x == 0 ? 0u : 1023u; }), "picture.rpf");
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 255, 255));
}

TEST(RlaReader, BrokenFilesFailWithClearMessages) {
    const std::string invalid = "RLA image is not valid";
    const std::string unsupported = "RLA image uses a channel format that is not supported";
    Layout small;
    small.width = 3;
    small.height = 2;
    const Bytes good = MakeRla(small, Sample8);
    auto patched = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes out = good;
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<long>(at));
        return out;
    };
    // The first scanline record starts right after the two offsets.
    const std::size_t firstLine = 740 + 8;
    // Active right and top 19999: 20000 x 20000 pixels.
    const Bytes overCap = patched(10, {0x4e, 0x1f, 0, 0, 0x4e, 0x1f});
    Layout floats = small;
    floats.colourType = 4;
    floats.colourBits = 32;
    Layout twoChannels = small;
    twoChannels.colour = 2;

    const std::vector<test::RejectedCase> cases = {
        {"empty", {}, invalid, "rla.truncated"},
        {"header cut short", Bytes(good.begin(), good.begin() + 700), invalid, "rla.truncated"},
        {"offset table cut short", Bytes(good.begin(), good.begin() + 744), invalid,
         "rla.truncated"},
        {"scanline cut short", Bytes(good.begin(), good.begin() + firstLine + 1), invalid,
         "rla.scanlines-too-short"},
        {"truncated file", Bytes(good.begin(), good.end() - 3), invalid, "rla.truncated"},
        {"active window inverted", patched(8, {0, 9, 0, 1}), invalid, "rla.window-inverted"},
        {"offset past the end", patched(740, {0x7f, 0, 0, 0}), invalid, "rla.truncated"},
        {"record length past the end", patched(firstLine, {0xff, 0xff}), invalid, "rla.truncated"},
        // A repeat of 4 bytes into a 3-byte channel.
        {"repeat run overflows the line", patched(firstLine, {0, 2, 3, 1}), invalid,
         "rla.run-past-line"},
        // A literal of 5 bytes into a 3-byte channel.
        {"literal run overflows the line", patched(firstLine, {0, 6, 0xfb, 1}), invalid,
         "rla.literal-past-line"},
        {"run data ends early", patched(firstLine, {0, 2, 0, 1}), invalid, "rla.record-short"},
        {"over the pixel cap", overCap, invalid, "rla.size-out-of-range"},
        {"float channels", MakeRla(floats, Sample8), unsupported, "rla.float-samples"},
        {"two colour channels", MakeRla(twoChannels, Sample8), unsupported,
         "rla.colour-channels-unsupported"},
    };
    test::ExpectRejected([](const Bytes& b) { return Decode(b); }, cases);
}

TEST(RlaReader, DecodesReducedForASmallBox) {
    Layout layout;
    layout.width = 13;
    layout.height = 9;
    layout.matte = 1;
    const Bytes bytes = MakeRla(layout, Sample8);
    EXPECT_EQ(test::CompareReducedDecode("picture.rla", bytes, QSize(3, 2)), "");
}

}  // namespace
}  // namespace pw
