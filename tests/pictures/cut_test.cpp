// SPDX-License-Identifier: MIT
// Dr. Halo fixtures are built here byte by byte, since no tool at hand writes the format: the
// picture header (width, height, a reserved word), one record per line (byte count, run-length
// data), and the palette file (40-byte "AH" header, 16-bit RGB triples in 512-byte blocks).
// Files that need a sibling palette are written to a temporary folder.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "pictures/PictureFile.h"
#include "support/PictureCases.h"
#include "support/ReducedDecode.h"

namespace {

using pw::test::Bytes;
using pw::test::Put16;

Bytes CutFile(int width, int height, const std::vector<Bytes>& lines) {
    Bytes out;
    Put16(out, width);
    Put16(out, height);
    Put16(out, 0);
    for (const Bytes& line : lines) {
        Put16(out, static_cast<int>(line.size()));
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

struct Rgb16 {
    int r, g, b;
};

// A palette with colours up to `max`; triples that do not fit a 512-byte block start the next.
Bytes PalFile(int maxValue, const std::vector<Rgb16>& colours) {
    Bytes out = {'A', 'H'};
    Put16(out, 0xe3);  // version
    Put16(out, 0);     // size
    out.push_back('A');
    out.push_back(0);
    Put16(out, 0);  // board
    Put16(out, 0);  // mode
    Put16(out, static_cast<int>(colours.size()) - 1);
    for (int i = 0; i < 3; ++i) Put16(out, maxValue);
    const char id[20] = "Dr. Halo";
    out.insert(out.end(), id, id + 20);
    for (const Rgb16& c : colours) {
        if (512 - out.size() % 512 < 6) out.resize(out.size() + 512 - out.size() % 512, 0);
        Put16(out, c.r);
        Put16(out, c.g);
        Put16(out, c.b);
    }
    return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

QImage Decode(const Bytes& file) {
    return pw::DecodePicture("/nonexistent/picture.cut", pw::ByteView(file.data(), file.size()));
}

QRgb Grey(int v) { return qRgb(v, v, v); }

TEST(CutReader, DecodesRunsAndLiteralsIntoGreyLevelsWithoutPalette) {
    const QImage image = Decode(CutFile(5, 3,
                                        {
                                            {0x83, 9, 0x02, 40, 50, 0x00},  // run of 3, 2 literals
                                            {0x05, 1, 2, 3, 4, 5, 0x00},    // 5 literals
                                            {0x82, 7, 0x00},                // ends early: rest 0
                                        }));
    ASSERT_EQ(image.size(), QSize(5, 3));
    const int expected[3][5] = {{9, 9, 9, 40, 50}, {1, 2, 3, 4, 5}, {7, 7, 0, 0, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(image.pixel(x, y), Grey(expected[y][x])) << x << "," << y;
}

TEST(CutReader, TakesColoursFromThePaletteBesideThePicture) {
    // 80 colours: 78 fill the first block after the header, 78 and 79 start the second one.
    std::vector<Rgb16> colours(80, {0, 0, 0});
    colours[1] = {63, 0, 0};
    colours[78] = {0, 63, 21};
    colours[79] = {32, 32, 32};
    const Bytes palette = PalFile(63, colours);
    const Bytes picture = CutFile(3, 1, {{0x03, 1, 78, 79, 0x00}});
    const QRgb fromPalette[3] = {qRgb(255, 0, 0), qRgb(0, 255, 85), qRgb(130, 130, 130)};
    const QRgb greyLevels[3] = {Grey(1), Grey(78), Grey(79)};
    struct Case {
        const char* paletteName;
        Bytes paletteBytes;
        const QRgb* expected;
    };
    const Case cases[] = {
        {"pic.pal", palette, fromPalette},
        {"pic.PAL", palette, fromPalette},
        {"other.pal", palette, greyLevels},
        {"pic.pal", Bytes{'X', 'Y', 0, 0}, greyLevels},  // not a palette
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString() + "/";
        WriteFile(folder + "pic.cut", picture);
        WriteFile(folder + c.paletteName, c.paletteBytes);
        const QImage image = pw::ReadPictureFile(folder + "pic.cut");
        for (int x = 0; x < 3; ++x) EXPECT_EQ(image.pixel(x, 0), c.expected[x]) << c.paletteName;
    }
}

TEST(CutReader, RejectsBrokenFiles) {
    const std::vector<pw::test::RejectedCase> cases = {
        {"empty", {}, {}, "cut.truncated"},
        {"header cut short", {4, 0, 1}, {}, "cut.truncated"},
        {"zero width", CutFile(0, 1, {{0x00}}), {}, "cut.size-out-of-range"},
        {"fewer lines than the height",
         CutFile(2, 3, {{0x82, 1, 0x00}, {0x82, 1, 0x00}}),
         {},
         "cut.truncated"},
        {"line count past the end",
         [] {
             Bytes f = CutFile(2, 1, {{0x82, 1, 0x00}});
             f[6] = 9;
             return f;
         }(),
         {},
         "cut.truncated"},
        {"run past the line's end", CutFile(2, 1, {{0x83, 1, 0x00}}), {}, "cut.line-overflow"},
        {"literals past the line's end",
         CutFile(2, 1, {{0x03, 1, 2, 3, 0x00}}),
         {},
         "cut.line-overflow"},
        {"literals past the record", CutFile(4, 1, {{0x04, 1, 2}}), {}, "cut.literal-past-record"},
        {"run without its value", CutFile(4, 1, {{0x84}}), {}, "cut.run-value-missing"},
        {"over the pixel cap",
         [] {
             Bytes f = CutFile(65535, 65535, {});
             f.resize(f.size() + std::size_t{2} * 65535, 0);  // enough line counts to get past them
             return f;
         }(),
         {},
         "cut.size-out-of-range"},
    };
    pw::test::ExpectRejected(Decode, cases, "Dr. Halo image is not valid");
}

TEST(CutReader, DecodesReducedForASmallBox) {
    std::vector<Bytes> lines;
    for (int y = 0; y < 9; ++y) {
        Bytes line = {0x84, std::uint8_t(y * 20), 0x09};
        for (int x = 0; x < 9; ++x) line.push_back(std::uint8_t(x * 25 + y));
        line.push_back(0x00);
        lines.push_back(line);
    }
    const Bytes file = CutFile(13, 9, lines);
    EXPECT_EQ(pw::test::CompareReducedDecode("/nonexistent/picture.cut", file, QSize(3, 2)), "");
}

}  // namespace
