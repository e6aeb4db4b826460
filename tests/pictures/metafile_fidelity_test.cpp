// SPDX-License-Identifier: MIT
// Metafiles as real writers make them: clip art whose frame is smaller than the box, text whose
// font record names a face and carries family bits, and a pattern brush made from a DIB.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QPainter>
#include <functional>

#include "pictures/MetafileBuilders.h"
#include "pictures/MetafileTestSupport.h"
#include "pictures/Readers.h"

namespace pw::test {
namespace {

const auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// What the picture box shows of a picture: stretched over the box.
QImage Shown(const QImage& picture, QSize box) {
    return picture.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

// An icon of 32 x 24 pixels, every coordinate `k` times larger: an outlined ellipse, a line
// and two letters. At k = 10 it is the same drawing made large.
Bytes IconWmf(int k) {
    return Wmf(32 * k, 24 * k)
        .Pen(0, k, kBlack)
        .Brush(0, kRed)
        .Select(0)
        .Select(1)
        .Rec(0x0418, {22 * k, 30 * k, 2 * k, 2 * k})  // ellipse
        .Pen(0, k, kBlue)
        .Select(2)
        .Rec(0x0214, {k, k})  // move to
        .Rec(0x0213, {23 * k, 31 * k})
        .Rec(0x0102, {1})  // transparent background
        .Font(-8 * k, "DejaVu Sans")
        .Select(3)
        .TextOut(10 * k, 7 * k, "Ab")
        .Build();
}

Bytes IconEmf(int k) {
    // 32 x 24 pixels at 96 dpi in hundredths of a millimetre.
    return Emf(847 * k, 635 * k)
        .Pen(1, 0x10000, k, kBlack)  // geometric
        .Brush(2, 0, kRed)
        .Select(1)
        .Select(2)
        .Ellipse(2 * k, 2 * k, 30 * k, 22 * k)
        .Pen(3, 0x10000, k, kBlue)
        .Select(3)
        .Rec(27, {k, k})  // move to
        .LineTo(31 * k, 23 * k)
        .Rec(18, {1})  // transparent background
        .Font(4, -8 * k, u"DejaVu Sans")
        .Select(4)
        .TextOut(10 * k, 7 * k, u"Ab")
        .Build();
}

TEST(MetafileFidelity, SmallFrameIsPlayedAtTheBoxScale) {
    const QSize box(320, 200);
    const struct {
        const char* name;
        ReaderFn read;
        std::function<Bytes(int)> icon;
    } cases[] = {{"wmf", ReadWmf, IconWmf}, {"emf", ReadEmf, IconEmf}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage small = DecodeWith(c.read, c.icon(1), "icon", box);
        const QImage large = DecodeWith(c.read, c.icon(10), "icon", box);
        // As large as the box on at least one side, and never smaller than it on the other.
        EXPECT_EQ(small.size(), QSize(320, 240));
        EXPECT_EQ(large.size(), QSize(320, 240));
        EXPECT_EQ(CompareImages(Shown(small, box), Shown(large, box), 24), "");
    }
    // The longer side stays within the side cap however small the frame.
    EXPECT_EQ(DecodeWith(ReadWmf, Wmf(1, 64).Build(), "thin", QSize(2048, 10)).size(),
              QSize(256, 16384));
}

TEST(MetafileFidelity, WorkBudgetCountsThePixelsAtTheBoxScale) {
    // Twenty thousand fills of a one-pixel frame: nothing at its own size, but at the box's
    // 200 x 200 pixels twice the budget, so playback ends before the last, red fill.
    Wmf wmf(1, 1);
    wmf.NullPen().Brush(0, kBlack).Select(0).Select(1);
    for (int i = 0; i < 20000; ++i) wmf.Rectangle(0, 0, 2, 2);
    const Bytes bytes = wmf.Brush(0, kRed).Select(2).Rectangle(0, 0, 2, 2).Build();
    EXPECT_EQ(Pixel(DecodeWith(ReadWmf, bytes, "fills"), 0, 0), kRed);
    EXPECT_EQ(Pixel(DecodeWith(ReadWmf, bytes, "fills", QSize(200, 200)), 100, 100), kBlack);
}

// The left and right end of the dark pixels, or (-1, -1) when there are none.
std::pair<int, int> InkColumns(const QImage& image) {
    int left = -1, right = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) < 160) {
                if (left < 0) left = x;
                right = x;
                break;
            }
        }
    }
    return {left, right};
}

constexpr int kTextWidth = 480, kTextHeight = 60, kEm = 24;
const char kSample[] = "Hamburgefonstiv 0123";

// The width the sample's ink takes in `font` at the table's size.
int InkWidth(QFont font) {
    font.setPixelSize(kEm);
    QImage image(kTextWidth, kTextHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(4, 40), QString::fromLatin1(kSample));
    painter.end();
    const auto [left, right] = InkColumns(image);
    return right - left;
}

QFont Named(const QString& face) {
    QFont font;
    font.setFamily(face);
    return font;
}

// The family Qt gives for a generic kind of face.
QFont Generic(QFont::StyleHint hint) {
    QFont font;
    font.setStyleHint(hint);
    font.setFamily(font.defaultFamily());
    return font;
}

// The sample in one line at the table's size, in a WMF and in an EMF.
int DrawnInkWidth(bool emf, const std::string& face, int pitchAndFamily) {
    QImage image;
    if (emf) {
        // 480 x 60 pixels at 96 dpi in hundredths of a millimetre.
        image = DecodeWith(
            ReadEmf,
            Emf(12700, 1588)
                .Font(1, -kEm, std::u16string(face.begin(), face.end()), pitchAndFamily)
                .Select(1)
                .Rec(18, {1})
                .Rec(22, {24})  // baseline
                .TextOut(4, 40, std::u16string(std::begin(kSample), std::end(kSample) - 1))
                .Build(),
            "text.emf");
    } else {
        image = DecodeWith(ReadWmf,
                           Wmf(kTextWidth, kTextHeight)
                               .Font(-kEm, face, pitchAndFamily)
                               .Select(0)
                               .Rec(0x0102, {1})
                               .Rec(0x012E, {24})  // baseline
                               .TextOut(4, 40, kSample)
                               .Build(),
                           "text.wmf");
    }
    const auto [left, right] = InkColumns(image);
    return right - left;
}

// The writers' family bits: FF_DONTCARE, FF_ROMAN, FF_SWISS, FF_MODERN, FF_SCRIPT,
// FF_DECORATIVE, and FIXED_PITCH with FF_SWISS.
constexpr int kFamilyBits[] = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x21};

TEST(MetafileFidelity, NamedFaceWinsOverTheFamilyBits) {
    const QString unknown = QFontInfo(Named("No Face Has This Name")).family();
    // Arimo, Tinos and Cousine are metric-compatible names fontconfig maps to the same faces
    // as Arial, Times New Roman and Courier New, through other rules.
    for (const char* face :
         {"Arial", "Times New Roman", "Courier New", "Arimo", "Tinos", "Cousine"}) {
        SCOPED_TRACE(face);
        const QString given = QFontInfo(Named(face)).family();
        if (given == unknown)
            GTEST_SKIP() << face << " has no face or metric-compatible alias here (only "
                         << given.toStdString() << "); fonts-liberation2 brings one";
        const int expected = InkWidth(Named(face));
        for (bool emf : {false, true}) {
            for (int bits : kFamilyBits) {
                SCOPED_TRACE(testing::Message() << (emf ? "emf" : "wmf") << " bits " << bits);
                EXPECT_NEAR(DrawnInkWidth(emf, face, bits), expected, 2);
            }
        }
    }
}

TEST(MetafileFidelity, FamilyBitsChooseTheFaceForANameTheSystemDoesNotKnow) {
    const struct {
        const char* face;
        int bits;
        QFont::StyleHint generic;
    } cases[] = {
        {"No Face Has This Name", 0x10, QFont::Serif},
        {"No Face Has This Name", 0x20, QFont::SansSerif},
        {"No Face Has This Name", 0x30, QFont::Monospace},
        {"No Face Has This Name", 0x01, QFont::Monospace},
        {"", 0x10, QFont::Serif},
        {"", 0x30, QFont::Monospace},
    };
    // Serif, sans-serif and monospace faces set the sample at clearly different widths.
    const int serif = InkWidth(Generic(QFont::Serif)), sans = InkWidth(Generic(QFont::SansSerif)),
              mono = InkWidth(Generic(QFont::Monospace));
    ASSERT_GT(std::min({std::abs(serif - sans), std::abs(serif - mono), std::abs(sans - mono)}), 4)
        << serif << " " << sans << " " << mono;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.face << "\" bits " << c.bits);
        const int expected = InkWidth(Generic(c.generic));
        EXPECT_NEAR(DrawnInkWidth(false, c.face, c.bits), expected, 2);
        EXPECT_NEAR(DrawnInkWidth(true, c.face, c.bits), expected, 2);
    }
}

// META_DIBCREATEPATTERNBRUSH with an 8 x 8 1-bit bottom-up DIB whose colour table is red and
// blue: its top row is blue, the other rows red.
Bytes PatternBrush(int style, int usage) {
    Bytes params;
    Put16(params, style);
    Put16(params, usage);
    for (std::int64_t v : {40, 8, 8}) Put32(params, v);
    Put16(params, 1);
    Put16(params, 1);
    for (int i = 0; i < 6; ++i) Put32(params, 0);
    Put32(params, 0x00FF0000);  // 0: red (as blue, green, red, reserved)
    Put32(params, 0x000000FF);  // 1: blue
    for (int row = 7; row >= 0; --row) Put32(params, row == 0 ? 0xFF : 0x00);
    return params;
}

TEST(MetafileFidelity, PatternBrushFromADibFillsWithItsPattern) {
    const struct {
        const char* name;
        int style;
        int usage;
    } cases[] = {
        // With BS_PATTERN the DIB's colours are taken as they stand, whatever the usage says.
        {"BS_PATTERN, colours", 3, 0},
        {"BS_PATTERN, usage claiming palette indices", 3, 1},
        {"BS_DIBPATTERNPT, colours", 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = DecodeWith(ReadWmf,
                                        Wmf(64, 64)
                                            .Raw(0x0142, PatternBrush(c.style, c.usage))
                                            .NullPen()
                                            .Select(0)
                                            .Select(1)
                                            .Rectangle(0, 0, 65, 65)
                                            .Build(),
                                        "pattern.wmf");
        for (int y : {0, 8, 16, 40}) EXPECT_EQ(Pixel(image, 20, y), kBlue) << y;
        for (int y : {1, 7, 9, 20, 41}) EXPECT_EQ(Pixel(image, 20, y), kRed) << y;
    }
}

}  // namespace
}  // namespace pw::test
