// SPDX-License-Identifier: MIT
// EMF reader: files written by LibreOffice against LibreOffice's own rendering, and small
// metafiles built record by record here, checked at chosen pixels.
#include <gtest/gtest.h>

#include <bit>
#include <thread>

#include "pictures/MetafileBuilders.h"
#include "pictures/MetafileTestSupport.h"
#include "pictures/Readers.h"

namespace pw::test {
namespace {

const auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

QImage Read(const Bytes& bytes, QSize fit = {}) {
    return DecodeWith(ReadEmf, bytes, "test.emf", fit);
}

// LibreOffice 7.4 (Debian 12) wrote these from the SVG drawings beside them; the references
// are its own PNG export of each .emf (see tests/data/emf/README.txt).
TEST(EmfReader, DrawsOfficeFilesLikeTheProgramThatWroteThem) {
    ExpectDrawnLikeReferences([](const Bytes& b) { return Read(b); }, "emf",
                              {{"shapes", 72}, {"lines", 88}, {"bitmap", 64}});
}

TEST(EmfReader, SizeComesFromTheFrame) {
    EXPECT_EQ(Read(Emf(5080, 1270).Build()).size(), QSize(192, 48));
    EXPECT_EQ(Read(Emf(5080, 1270).Build(), QSize(48, 6)).size(), QSize(48, 12));
    // A frame of 20 km is scaled down to a picture of reasonable size.
    EXPECT_EQ(Read(Emf(2'000'000'000, 2540).Build()).width(), 16384);
}

Bytes Utf16z(const std::u16string& text) {
    Bytes b;
    for (char16_t ch : text) Put16(b, ch);
    Put16(b, 0);
    while (b.size() % 4 != 0) b.push_back(0);
    return b;
}

// The same metafile with `tail` added to its header record after the base header, and the
// header fields at the given offsets set.
Bytes WithHeaderTail(Bytes emf, const Bytes& tail,
                     const std::vector<std::pair<std::size_t, std::int64_t>>& fields) {
    emf.insert(emf.begin() + 88, tail.begin(), tail.end());
    Put32(emf, 4, static_cast<std::int64_t>(88 + tail.size()));
    Put32(emf, 48, static_cast<std::int64_t>(emf.size()));
    for (const auto& [at, value] : fields) Put32(emf, at, value);
    return emf;
}

TEST(EmfReader, HeaderExtensionsAreReadOnlyWhereTheRecordHoldsThem) {
    const Bytes square = Emf().BlackFill().Rectangle(24, 24, 72, 72).Build();
    const Bytes description = Utf16z(u"Drawing converter");
    const auto descriptionChars = static_cast<std::int64_t>(description.size() / 2);
    Bytes micrometres;
    for (int v : {0, 0, 0, 254000, 254000}) Put32(micrometres, v);
    Bytes pixelFormat;  // 40 bytes at 100, then the descriptor: size 40, version 1, flags
    for (int v : {40, 100, 0, 0x00010028, 0x25}) Put32(pixelFormat, v);
    pixelFormat.resize(12 + 40, 0);
    Bytes extendedThenDescription = micrometres;
    extendedThenDescription.insert(extendedThenDescription.end(), description.begin(),
                                   description.end());
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        // The description's characters are no micrometre sizes.
        {"description right after the base header",
         WithHeaderTail(square, description, {{60, descriptionChars}, {64, 88}})},
        // Millimetres of a metre: only the micrometres give the right scale.
        {"micrometres before the description",
         WithHeaderTail(square, extendedThenDescription,
                        {{60, descriptionChars}, {64, 108}, {80, 1000}, {84, 1000}})},
        {"pixel format where the micrometres would be", WithHeaderTail(square, pixelFormat, {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = Read(c.bytes);
        ASSERT_EQ(image.size(), QSize(96, 96));
        EXPECT_EQ(Pixel(image, 48, 48), kBlack);
        EXPECT_EQ(Pixel(image, 12, 12), kWhite);
        EXPECT_EQ(Pixel(image, 84, 84), kWhite);
    }
}

TEST(EmfReader, MappingModesAndWorldTransformPlaceTheDrawing) {
    const struct {
        const char* name;
        Emf emf;
    } cases[] = {
        {"anisotropic window and viewport", Emf()
                                                .Rec(17, {8})
                                                .Rec(9, {1000, 1000})
                                                .Rec(11, {96, 96})
                                                .BlackFill()
                                                .Rectangle(250, 250, 750, 750)},
        // 0.1 mm units with y up: the square spans 6.35 to 19.05 mm, 24 to 72 pixels.
        {"lo-metric, y up", Emf().Rec(17, {2}).BlackFill().Rectangle(63, -63, 191, -191)},
        {"world transform doubles",
         Emf().Rec(35, {F(2), F(0), F(0), F(2), F(0), F(0)}).BlackFill().Rectangle(12, 12, 36, 36)},
        {"transform restored by RestoreDC", Emf()
                                                .Rec(33, {})
                                                .Rec(35, {F(4), F(0), F(0), F(4), F(0), F(0)})
                                                .Rec(34, {-1})
                                                .BlackFill()
                                                .Rectangle(24, 24, 72, 72)},
        {"modify world transform, right multiply",
         Emf()
             .Rec(36, {F(1), F(0), F(0), F(1), F(12), F(12), 3})
             .Rec(36, {F(2), F(0), F(0), F(2), F(0), F(0), 3})
             .BlackFill()
             .Rectangle(0, 0, 24, 24)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = Read(c.emf.Build());
        EXPECT_EQ(Pixel(image, 30, 30), kBlack);
        EXPECT_EQ(Pixel(image, 66, 66), kBlack);
        EXPECT_EQ(Pixel(image, 18, 48), kWhite);
        EXPECT_EQ(Pixel(image, 78, 48), kWhite);
    }
}

TEST(EmfReader, ObjectsAndStockObjectsAreSelected) {
    const QImage image = Read(Emf()
                                  .Brush(1, 0, kRed)
                                  .Brush(2, 2, kBlue, 4)  // blue cross hatch
                                  .Stock(8)
                                  .Select(1)
                                  .Rectangle(0, 0, 48, 96)
                                  .Rec(18, {1})  // transparent background for the hatch
                                  .Select(2)
                                  .Rectangle(48, 0, 96, 96)
                                  .Rec(40, {1})
                                  .Build());
    EXPECT_EQ(Pixel(image, 24, 48), kRed);
    int blue = 0, white = 0;
    for (int y = 10; y < 86; ++y)
        for (int x = 58; x < 86; ++x) (Pixel(image, x, y) == kWhite ? white : blue) += 1;
    EXPECT_GT(blue, 50);
    EXPECT_GT(white, blue);
}

TEST(EmfReader, DefaultPaletteIsSelectedAsAStockObject) {
    // Writers put the default palette back by its stock index, which is no slot of the file's
    // own object table.
    const QImage image =
        Read(Emf().Rec(48, {0x8000000FLL}).BlackFill().Rectangle(0, 0, 96, 96).Build());
    EXPECT_EQ(Pixel(image, 48, 48), kBlack);
}

TEST(EmfReader, PathsAreFilledAndStroked) {
    const QImage image = Read(Emf()
                                  .BlackFill()
                                  .Rec(59, {})
                                  .Rec(27, {10, 10})
                                  .Rec(54, {86, 10})
                                  .Rec(54, {86, 86})
                                  .Rec(61, {})
                                  .Rec(60, {})
                                  .Rec(62, {})
                                  .Build());
    EXPECT_EQ(Pixel(image, 70, 30), kBlack);  // inside the triangle
    EXPECT_EQ(Pixel(image, 30, 70), kWhite);  // across its diagonal
    EXPECT_EQ(Pixel(image, 5, 5), kWhite);
}

TEST(EmfReader, SixteenAndThirtyTwoBitShapesDrawAlike) {
    // Polygon and POLYGON16; poly-Bezier and POLYBEZIER16, each with their bounds first.
    const auto polygon32 = Emf().BlackFill().Rec(3, {0, 0, 0, 0, 3, 10, 10, 86, 10, 86, 86});
    Bytes p16;
    for (int v : {0, 0, 0, 0, 3}) Put32(p16, v);
    for (int v : {10, 10, 86, 10, 86, 86}) Put16(p16, v);
    const auto polygon16 = Emf().BlackFill().Raw(86, p16);
    EXPECT_EQ(CompareImages(Read(polygon16.Build()), Read(polygon32.Build())), "");

    const auto bezier32 = Emf()
                              .Pen(1, 0, 4, kBlack)
                              .Select(1)
                              .Rec(2, {0, 0, 0, 0, 4, 10, 80, 30, 10, 66, 10, 86, 80});
    Bytes b16;
    for (int v : {0, 0, 0, 0, 4}) Put32(b16, v);
    for (int v : {10, 80, 30, 10, 66, 10, 86, 80}) Put16(b16, v);
    const auto bezier16 = Emf().Pen(1, 0, 4, kBlack).Select(1).Raw(85, b16);
    const QImage curve = Read(bezier32.Build());
    EXPECT_EQ(CompareImages(Read(bezier16.Build()), curve), "");
    EXPECT_LT(qGray(curve.pixel(48, 27)), 64);  // the curve's top, 3/4 of the way up
    EXPECT_EQ(Pixel(curve, 48, 60), kWhite);
}

TEST(EmfReader, ClipRegionLimitsDrawing) {
    Bytes region;
    for (int v : {48, 5}) Put32(region, v);  // data size, RGN_COPY
    for (int v : {32, 1, 1, 16, 0, 0, 48, 96, 0, 0, 48, 96}) Put32(region, v);
    const QImage image = Read(Emf().Raw(75, region).BlackFill().Rectangle(0, 0, 96, 96).Build());
    EXPECT_EQ(Pixel(image, 24, 48), kBlack);
    EXPECT_EQ(Pixel(image, 72, 48), kWhite);
}

// EMR_EXTTEXTOUTA/W with its string right after the fixed part, at baseline point (10, 60).
Bytes TextRecord(const Bytes& text, int chars) {
    Bytes r;
    for (int v : {0, 0, 0, 0, 1}) Put32(r, v);
    Put32(r, F(1));
    Put32(r, F(1));
    for (int v : {10, 60, chars, 76, 0, 0, 0, 0, 0, 0}) Put32(r, v);  // offString 76
    r.insert(r.end(), text.begin(), text.end());
    return r;
}

TEST(EmfReader, WideAndEightBitTextDecodeToTheSameCharacters) {
    const auto withFont = [](int charset) {
        Bytes font;
        Put32(font, 1);
        for (int v : {-28, 0, 0, 0, 400}) Put32(font, v);
        for (int v : {0, 0, 0, charset, 0, 0, 0, 0}) font.push_back(static_cast<std::uint8_t>(v));
        for (char ch : std::string("DejaVu Sans")) Put16(font, ch);
        font.resize(4 + 92, 0);
        return Emf().Raw(82, font).Select(1).Rec(18, {1}).Rec(22, {24});
    };
    Bytes wide;
    for (char16_t ch : std::u16string(u"Привет")) Put16(wide, ch);
    const Bytes cp1251 = {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2};
    const QImage fromWide = Read(withFont(204).Raw(84, TextRecord(wide, 6)).Build());
    const QImage fromBytes = Read(withFont(204).Raw(83, TextRecord(cp1251, 6)).Build());
    EXPECT_EQ(CompareImages(fromBytes, fromWide), "");
    int dark = 0;
    for (int y = 30; y < 66; ++y)
        for (int x = 10; x < 96; ++x) dark += qGray(fromWide.pixel(x, y)) < 128;
    EXPECT_GT(dark, 100);
    // Read as Western text the same bytes are other letters.
    const QImage western = Read(withFont(0).Raw(83, TextRecord(cp1251, 6)).Build());
    EXPECT_NE(CompareImages(western, fromWide), "");
}

TEST(EmfReader, TextIsDrawnOnTheDecodingThreadAsOnTheWindowThread) {
    // The window decodes on a thread of its own: fonts and glyphs must come out the same there.
    Bytes font;
    Put32(font, 1);
    for (int v : {-28, 0, 0, 0, 400}) Put32(font, v);
    font.resize(4 + 28, 0);
    for (char ch : std::string("DejaVu Sans")) Put16(font, ch);
    font.resize(4 + 92, 0);
    Bytes text;
    for (char16_t ch : std::u16string(u"Привет")) Put16(text, ch);
    // Below it, faces found through fontconfig: a name it maps to another face, and one it
    // does not know, for which the family bits choose.
    const Bytes emf = Emf()
                          .Raw(82, font)
                          .Select(1)
                          .Rec(22, {24})
                          .Raw(84, TextRecord(text, 6))
                          .Font(2, -12, u"Arial", 0x22)
                          .Select(2)
                          .TextOut(10, 80, u"Arial")
                          .Font(3, -12, u"No Face Has This Name", 0x12)
                          .Select(3)
                          .TextOut(10, 94, u"Serif")
                          .Build();
    const QImage here = Read(emf);
    QImage there;
    std::thread worker([&] { there = Read(emf); });
    worker.join();
    EXPECT_EQ(CompareImages(there, here), "");
    int dark = 0;
    for (int y = 30; y < 66; ++y)
        for (int x = 10; x < 96; ++x) dark += qGray(there.pixel(x, y)) < 128;
    EXPECT_GT(dark, 100);
}

TEST(EmfReader, StretchDibitsDrawsABottomUpBitmapUpright) {
    const Bytes dib = ColourCardDib();
    Bytes r;
    for (int v : {0, 0, 0, 0, 8, 8, 0, 0, 2, 2}) Put32(r, v);  // bounds, dest, source
    for (const std::int64_t v : std::vector<std::int64_t>{
             80, 40, 120, static_cast<std::int64_t>(dib.size()) - 40, 0, 0x00CC0020, 80, 80})
        Put32(r, v);
    r.insert(r.end(), dib.begin(), dib.end());
    ExpectUprightColourCard(Read(Emf().Raw(81, r).Build()), 28, 68, 4);
}

// A StretchDIBits record drawing the `source` part (DIB rows counted from the bottom) of a
// packed DIB whose header and colour table take `infoBytes` into `dest`.
Bytes StretchDibitsRecord(const Bytes& dib, std::size_t infoBytes, QRect source, QRect dest) {
    Bytes r;
    for (int v :
         {0, 0, 0, 0, dest.x(), dest.y(), source.x(), source.y(), source.width(), source.height()})
        Put32(r, static_cast<std::uint32_t>(v));
    const auto info = static_cast<std::int64_t>(infoBytes);
    for (const std::int64_t v : std::vector<std::int64_t>{
             80, info, 80 + info, static_cast<std::int64_t>(dib.size()) - info, 0, 0x00CC0020,
             dest.width(), dest.height()})
        Put32(r, v);
    r.insert(r.end(), dib.begin(), dib.end());
    return r;
}

TEST(EmfReader, HugeBitmapDrawnSmallIsDecodedAtItsDrawnSize) {
    // 236 bytes that declare a 16384 x 16384 bitmap whose stream ends at once: it is all colour 0.
    const std::vector<std::uint32_t> red = {kRed};
    const Bytes file =
        Emf()
            .Raw(81, StretchDibitsRecord(PackedRle8Dib(16384, 16384, red), Rle8InfoBytes(red),
                                         {0, 0, 16384, 16384}, {8, 8, 80, 80}))
            .Build();
    EXPECT_EQ(file.size(), 236u);
    const QImage image = Read(file);
    EXPECT_EQ(Pixel(image, 10, 10), kRed);
    EXPECT_EQ(Pixel(image, 86, 86), kRed);
    EXPECT_EQ(Pixel(image, 4, 4), kWhite);
    EXPECT_EQ(Pixel(image, 92, 92), kWhite);
}

TEST(EmfReader, PartsOfAReducedBitmapComeFromWhereTheRecordSays) {
    // Green below, red above; drawn into 80 pixels, the bitmap is decoded reduced, and source
    // rectangles still name the declared size's rows, counted from the bottom.
    const std::vector<std::uint32_t> colours = {kRed, kGreen};
    const Bytes dib = PackedRle8Dib(1024, 1024, colours, 512);
    struct Case {
        const char* name;
        QRect source;
        QRgb top, bottom;
    };
    for (const Case& c : {Case{"all of it", {0, 0, 1024, 1024}, kRed, kGreen},
                          Case{"the bottom half", {0, 0, 1024, 512}, kGreen, kGreen},
                          Case{"the top half", {0, 512, 1024, 512}, kRed, kRed},
                          Case{"across the middle", {256, 256, 512, 512}, kRed, kGreen}}) {
        SCOPED_TRACE(c.name);
        const QImage image = Read(
            Emf()
                .Raw(81, StretchDibitsRecord(dib, Rle8InfoBytes(colours), c.source, {8, 8, 80, 80}))
                .Build());
        EXPECT_EQ(Pixel(image, 48, 12), c.top);
        EXPECT_EQ(Pixel(image, 48, 84), c.bottom);
        EXPECT_EQ(Pixel(image, 4, 4), kWhite);
    }
}

TEST(EmfReader, HostileGeometryFinishes) {
    // Coordinates at the ends of 32 bits, a transform near the float limit, a pen as wide as
    // the coordinates: the picture still comes back, soon.
    const QImage image =
        Read(Emf()
                 .Rec(95, {1, 0, 0, 0, 0, 0x10000 | 1, 2000000000, 0, Ref(kBlack), 0, 0})
                 .Select(1)
                 .Rec(27, {-2147483647, -2147483647})
                 .Rec(54, {2147483647, 2147483647})
                 .Rec(35, {F(1e30f), F(0), F(0), F(1e30f), F(0), F(0)})
                 .Rec(43, {-2147483647, -2147483647, 2147483647, 2147483647})
                 .Rec(42, {-5, -5, 5, 5})
                 .Build());
    EXPECT_EQ(image.size(), QSize(96, 96));
}

Bytes Changed(Bytes bytes, std::size_t at, std::int64_t value) {
    Put32(bytes, at, value);
    return bytes;
}

TEST(EmfReader, BrokenFilesFailClearly) {
    const Bytes good = Emf().Rectangle(0, 0, 10, 10).Build();
    const std::vector<RejectedCase> cases = {
        {"empty", {}, {}, "emf.header-truncated"},
        {"not a header record", Changed(good, 0, 3), {}, "emf.first-record-not-header"},
        {"header too small", Changed(good, 4, 80), {}, "emf.header-too-small"},
        {"header past the end", Changed(good, 4, 4000), {}, "emf.header-past-end"},
        {"wrong signature", Changed(good, 40, 0x12345678), {}, "emf.signature-wrong"},
        {"record of size zero", Changed(good, 92, 0), {}, "emf.record-size-below-header"},
        {"record past the end", Changed(good, 92, 4000), {}, "emf.record-past-end"},
        {"record shorter than its parameters",
         Emf().Rec(43, {0, 0}).Build(),
         {},
         "emf.record-truncated"},
        {"empty frame and bounds",
         Changed(Changed(Emf(0, 0).Build(), 16, 0), 20, 0),
         {},
         "emf.frame-and-bounds-empty"},
        {"object index out of range",
         Emf(2540, 2540, 4).Select(4).Build(),
         {},
         "emf.object-index-out-of-range"},
        {"object created past the table's bound",
         Emf().Pen(70000, 0, 1, 0).Build(),
         {},
         "emf.object-index-too-large"},
        {"polygon longer than its record",
         Emf().Rec(3, {0, 0, 0, 0, 1000, 1, 1}).Build(),
         {},
         "emf.points-past-record"},
        {"text outside its record",
         Emf().Rec(84, {0, 0, 0, 0, 1, 0, 0, 0, 0, 50, 9000, 0, 0, 0, 0, 0, 0}).Build(),
         {},
         "emf.text-outside-record"},
    };
    ExpectRejected([](const Bytes& b) { return Read(b); }, cases, "Metafile is not valid");
}

}  // namespace
}  // namespace pw::test
