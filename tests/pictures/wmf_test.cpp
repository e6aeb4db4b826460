// SPDX-License-Identifier: MIT
// WMF reader: files written by LibreOffice against LibreOffice's own rendering, and small
// metafiles built record by record here, checked at chosen pixels.
#include <gtest/gtest.h>

#include "pictures/MetafileBuilders.h"
#include "pictures/MetafileTestSupport.h"
#include "pictures/Readers.h"

namespace pw::test {
namespace {

const auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

QImage Read(const Bytes& bytes, QSize fit = {}) {
    return DecodeWith(ReadWmf, bytes, "test.wmf", fit);
}

// LibreOffice 7.4 (Debian 12) wrote these from the SVG drawings in tests/data/emf/ with
// `soffice --headless --convert-to wmf`; the references are its own PNG export of each .wmf,
// cut from the page it centres them on (see tests/data/wmf/README.txt).
TEST(WmfReader, DrawsOfficeFilesLikeTheProgramThatWroteThem) {
    ExpectDrawnLikeReferences([](const Bytes& b) { return Read(b); }, "wmf",
                              {{"shapes", 72}, {"lines", 88}, {"bitmap", 64}});
}

TEST(WmfReader, SizeComesFromThePlaceableBoxOrTheWindowExtent) {
    const struct {
        const char* name;
        Bytes bytes;
        QSize fit;
        QSize expected;
    } cases[] = {
        {"placeable box in twips", Wmf(1440, 720, true, 1440).Build(), {}, {96, 48}},
        {"plain window extent", Wmf(0, 0, false).Rec(0x020C, {100, 200}).Build(), {}, {200, 100}},
        {"reduced towards the box", Wmf(200, 100).Build(), {50, 10}, {50, 25}},
        {"a lying box is scaled down", Wmf(32000, 10, true, 1).Build(), {}, {16384, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.bytes, c.fit).size(), c.expected);
    }
}

TEST(WmfReader, FillsAndOutlinesThroughTheWindowMapping) {
    // A window twice the size of the picture halves everything.
    const QImage image = Read(Wmf()
                                  .Rec(0x020C, {200, 200})
                                  .Pen(0, 6, kBlack)
                                  .Brush(0, kRed)
                                  .Select(0)
                                  .Select(1)
                                  .Rectangle(40, 40, 160, 160)
                                  .Build());
    EXPECT_EQ(Pixel(image, 50, 50), kRed);
    EXPECT_EQ(Pixel(image, 20, 50), kBlack);
    EXPECT_EQ(Pixel(image, 10, 10), kWhite);
    EXPECT_EQ(Pixel(image, 90, 90), kWhite);
}

TEST(WmfReader, RestoreDcBringsBackObjectsAndMapping) {
    const QImage image = Read(Wmf()
                                  .NullPen()
                                  .Brush(0, kRed)
                                  .Brush(0, kBlue)
                                  .Select(0)
                                  .Select(1)
                                  .Rec(0x001E, {})
                                  .Select(2)
                                  .Rec(0x020B, {0, 50})
                                  .Rec(0x0127, {-1})
                                  .Rectangle(0, 0, 50, 50)
                                  .Build());
    EXPECT_EQ(Pixel(image, 25, 25), kRed);
    EXPECT_EQ(Pixel(image, 75, 25), kWhite);
}

TEST(WmfReader, NewObjectsTakeTheLowestFreeSlot) {
    const QImage image = Read(Wmf()
                                  .Pen(0, 1, kBlack)  // slot 0
                                  .Brush(0, kGreen)   // slot 1
                                  .Rec(0x01F0, {0})   // frees slot 0
                                  .Brush(0, kRed)     // slot 0 again
                                  .NullPen()          // slot 2
                                  .Select(2)
                                  .Select(0)
                                  .Rectangle(0, 0, 50, 100)
                                  .Select(1)
                                  .Rectangle(50, 0, 100, 100)
                                  .Build());
    EXPECT_EQ(Pixel(image, 25, 50), kRed);
    EXPECT_EQ(Pixel(image, 75, 50), kGreen);
}

TEST(WmfReader, PolygonFillModeDecidesTheMiddleOfAStar) {
    const std::vector<int> star = {5, 50, 5, 76, 90, 8, 35, 92, 35, 24, 90};
    for (const auto& [mode, middle] : {std::pair{1, kWhite}, std::pair{2, kBlue}}) {
        SCOPED_TRACE(mode);
        const QImage image = Read(Wmf()
                                      .NullPen()
                                      .Brush(0, kBlue)
                                      .Select(0)
                                      .Select(1)
                                      .Rec(0x0106, {mode})
                                      .Rec(0x0324, star)
                                      .Build());
        EXPECT_EQ(Pixel(image, 50, 50), middle);
        EXPECT_EQ(Pixel(image, 50, 15), kBlue);  // a point of the star
    }
}

TEST(WmfReader, ClipRectanglesLimitDrawing) {
    for (const auto& [function, left, right] :
         {std::tuple{0x0416, kBlack, kWhite}, std::tuple{0x0415, kWhite, kBlack}}) {
        SCOPED_TRACE(function);
        const QImage image = Read(Wmf()
                                      .NullPen()
                                      .Brush(0, kBlack)
                                      .Select(0)
                                      .Select(1)
                                      .Rec(static_cast<std::uint16_t>(function), {100, 50, 0, 0})
                                      .Rectangle(0, 0, 100, 100)
                                      .Build());
        EXPECT_EQ(Pixel(image, 25, 50), left);
        EXPECT_EQ(Pixel(image, 75, 50), right);
    }
}

// Counts pixels darker than mid grey in a column range.
int DarkPixels(const QImage& image, int fromX, int toX) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < toX; ++x) dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

TEST(WmfReader, TextSitsOnItsReferencePointByAlignment) {
    Bytes font;
    for (int v : {-24, 0, 0, 0, 400}) Put16(font, v);
    for (int v : {0, 0, 0, 0, 0, 0, 0, 0}) font.push_back(static_cast<std::uint8_t>(v));
    for (char ch : std::string("DejaVu Sans")) font.push_back(static_cast<std::uint8_t>(ch));
    font.resize(18 + 32, 0);
    for (const auto& [align, leftOfPoint] : {std::pair{24, false}, std::pair{26, true}}) {
        SCOPED_TRACE(align);
        const QImage image = Read(Wmf()
                                      .Raw(0x02FB, font)
                                      .Select(0)
                                      .Rec(0x0102, {1})  // transparent background
                                      .Rec(0x012E, {align})
                                      .Rec(0x0521, {3, 'W' | ('W' << 8), 'W', 60, 50})
                                      .Build());
        const int left = DarkPixels(image, 0, 48), right = DarkPixels(image, 52, 100);
        EXPECT_GT(leftOfPoint ? left : right, 20);
        EXPECT_EQ(leftOfPoint ? right : left, 0);
    }
}

TEST(WmfReader, StretchDibDrawsTheBitmapUpright) {
    Bytes params;
    Put32(params, 0x00CC0020);                                       // SRCCOPY
    for (int v : {0, 2, 2, 0, 0, 80, 80, 10, 10}) Put16(params, v);  // usage, source, dest
    const Bytes dib = ColourCardDib();
    params.insert(params.end(), dib.begin(), dib.end());
    ExpectUprightColourCard(Read(Wmf().Raw(0x0F43, params).Build()), 30, 70, 5);
}

TEST(WmfReader, HugeBitmapDrawnSmallIsDecodedAtItsDrawnSize) {
    // A 16384 x 16384 bitmap whose stream ends at once, drawn into 80 pixels: all colour 0.
    Bytes params;
    Put32(params, 0x00CC0020);
    for (int v : {0, 16384, 16384, 0, 0, 80, 80, 10, 10}) Put16(params, v);
    const Bytes dib = PackedRle8Dib(16384, 16384, {kRed});
    params.insert(params.end(), dib.begin(), dib.end());
    const QImage image = Read(Wmf().Raw(0x0F43, params).Build());
    EXPECT_EQ(Pixel(image, 12, 12), kRed);
    EXPECT_EQ(Pixel(image, 88, 88), kRed);
    EXPECT_EQ(Pixel(image, 5, 5), kWhite);
}

TEST(WmfReader, FarCoordinatesAndDashesFinish) {
    // A window of one unit makes every coordinate a hundred pixels: lines run millions of
    // pixels past the picture, dashed.
    const QImage image = Read(Wmf()
                                  .Rec(0x020C, {1, 1})
                                  .Pen(2, 0, kBlack)
                                  .Select(0)
                                  .Rec(0x0214, {-32768, -32768})
                                  .Rec(0x0213, {32767, 32767})
                                  .Rec(0x0325, {3, -32768, 0, 32767, 1, -32768, 2})
                                  .Build());
    EXPECT_EQ(image.size(), QSize(100, 100));
}

Bytes Truncated(Bytes bytes, std::size_t cut) {
    bytes.resize(bytes.size() - cut);
    return bytes;
}

TEST(WmfReader, BrokenFilesFailClearly) {
    Bytes badType = Wmf().Build();
    badType[22] = 7;
    Bytes badVersion = Wmf().Build();
    badVersion[26] = 2;
    Bytes zeroSize = Wmf().Rectangle(0, 0, 10, 10).Build();
    Put32(zeroSize, 40, 0);
    Bytes pastEnd = Wmf().Rectangle(0, 0, 10, 10).Build();
    Put32(pastEnd, 40, 1000);
    const std::vector<RejectedCase> cases = {
        {"empty", {}, {}, "wmf.header-truncated"},
        {"header cut short", Truncated(Wmf().Build(), 16), {}, "wmf.header-truncated"},
        {"unknown header type", badType, {}, "wmf.header-type-unknown"},
        {"unknown version", badVersion, {}, "wmf.version-unknown"},
        {"record of size zero", zeroSize, {}, "wmf.record-size-below-header"},
        {"record past the end", pastEnd, {}, "wmf.record-past-end"},
        {"record shorter than its parameters",
         Wmf().Rec(0x041B, {1}).Build(),
         {},
         "wmf.record-truncated"},
        {"object index out of range",
         Wmf().Select(8).Build(8),
         {},
         "wmf.object-index-out-of-range"},
        {"polygon longer than its record",
         Wmf().Rec(0x0324, {50, 1, 1}).Build(),
         {},
         "wmf.points-past-record"},
        {"empty placeable box", Wmf(0, 100).Build(), {}, "wmf.placeable-box-empty"},
        {"plain file without a window",
         Wmf(0, 0, false).Rectangle(0, 0, 5, 5).Build(),
         {},
         "wmf.window-extent-missing"},
        {"plain file with an empty window",
         Wmf(0, 0, false).Rec(0x020C, {0, 50}).Rectangle(0, 0, 5, 5).Build(),
         {},
         "wmf.window-extent-empty"},
    };
    ExpectRejected([](const Bytes& b) { return Read(b); }, cases, "Metafile is not valid");
}

}  // namespace
}  // namespace pw::test
