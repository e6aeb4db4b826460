// SPDX-License-Identifier: MIT
// Decoding to the box's scale: the reduction against a plain area average computed here in
// floating point, for factors from none to very large, odd sizes, single rows and columns, and
// pictures whose transparent pixels carry colours that must not bleed into their neighbours.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/kit/RowReducer.h"
#include "support/ImageCompare.h"

namespace pw {
namespace {

// Compared premultiplied, as the box draws them: a nearly transparent pixel's colour may round
// the way its alpha makes it.
QImage AsPremultipliedBytes(const QImage& image) {
    QImage bytes = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    bytes.reinterpretAsFormat(QImage::Format_ARGB32);
    return bytes;
}
std::string CompareImages(const QImage& actual, const QImage& expected, int tolerance = 0) {
    return test::CompareImages(AsPremultipliedBytes(actual), AsPremultipliedBytes(expected),
                               tolerance);
}

// A deterministic picture with hard edges, gradients and (optionally) alpha, including fully
// transparent pixels whose colour is garbage.
QImage Pattern(int width, int height, bool alpha) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
            h ^= h >> 15;
            const int r = (x * 255) / std::max(width - 1, 1);
            const int g = ((x / 3 + y / 2) % 2) ? 230 : 20;
            const int b = int(h & 0xFF);
            int a = 255;
            if (alpha) a = (x + y) % 5 == 0 ? 0 : (x % 7 == 0 ? 128 : 255);
            image.setPixel(x, y, qRgba(r, g, b, a));
        }
    }
    return image;
}

// The area average over exact real coverage, premultiplied, as ARGB32_Premultiplied.
QImage ReferenceReduce(const QImage& source, QSize target) {
    const QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double sx = double(src.width()) / target.width();
    const double sy = double(src.height()) / target.height();
    QImage out(target, QImage::Format_ARGB32_Premultiplied);
    auto overlap = [](double a0, double a1, double b0, double b1) {
        return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
    };
    for (int ty = 0; ty < target.height(); ++ty) {
        for (int tx = 0; tx < target.width(); ++tx) {
            double sum[4] = {};
            const double x0 = tx * sx, x1 = (tx + 1) * sx, y0 = ty * sy, y1 = (ty + 1) * sy;
            for (int y = int(y0); y < std::min(src.height(), int(std::ceil(y1))); ++y) {
                const double wy = overlap(y, y + 1, y0, y1);
                const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
                for (int x = int(x0); x < std::min(src.width(), int(std::ceil(x1))); ++x) {
                    const double w = wy * overlap(x, x + 1, x0, x1);
                    sum[0] += w * qRed(line[x]);
                    sum[1] += w * qGreen(line[x]);
                    sum[2] += w * qBlue(line[x]);
                    sum[3] += w * qAlpha(line[x]);
                }
            }
            const double area = sx * sy;
            auto v = [&](int k) { return int(std::lround(sum[k] / area)); };
            out.setPixel(tx, ty, qRgba(v(0), v(1), v(2), v(3)));
        }
    }
    return out;
}

// Rows through the reducer in the given order.
QImage ThroughReducer(const QImage& picture, QSize fit, RowOrder order) {
    RowReducer reducer(picture.width(), picture.height(), picture.format(), fit, "too large",
                       order);
    if (picture.format() == QImage::Format_Indexed8) reducer.setColorTable(picture.colorTable());
    const qsizetype bytes = picture.bytesPerLine();
    for (int i = 0; i < picture.height(); ++i) {
        const int y = order == RowOrder::TopDown ? i : picture.height() - 1 - i;
        std::memcpy(reducer.row(), picture.constScanLine(y),
                    std::min<qsizetype>(
                        bytes, qsizetype{picture.width()} * (picture.depth() == 8 ? 1 : 4)));
        reducer.commit();
    }
    return reducer.finish();
}

struct ReduceCase {
    const char* name;
    int width, height;
    QSize fit;
    QSize expected;
    bool alpha;
};

TEST(RowReducer, MatchesExactAreaAverage) {
    const ReduceCase cases[] = {
        {"no box keeps full size", 37, 23, QSize(), QSize(37, 23), false},
        {"factor one", 20, 10, QSize(20, 10), QSize(20, 10), false},
        {"exactly twice the box is kept", 40, 20, QSize(20, 10), QSize(40, 20), false},
        {"just over twice", 41, 21, QSize(20, 10), QSize(20, 10), false},
        {"odd sizes", 103, 77, QSize(13, 9), QSize(13, 9), true},
        {"large factor", 997, 611, QSize(7, 5), QSize(7, 5), true},
        {"one dimension only", 300, 15, QSize(10, 10), QSize(10, 15), true},
        {"one-pixel row", 1001, 1, QSize(10, 10), QSize(10, 1), false},
        {"one-pixel column", 1, 999, QSize(10, 10), QSize(1, 10), true},
        {"to a single pixel", 64, 48, QSize(1, 1), QSize(1, 1), true},
    };
    for (const ReduceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage full = Pattern(c.width, c.height, c.alpha);
        EXPECT_EQ(ReducedSize(c.width, c.height, c.fit), c.expected);
        const QImage reduced = ThroughReducer(full, c.fit, RowOrder::TopDown);
        ASSERT_EQ(reduced.size(), c.expected);
        EXPECT_EQ(CompareImages(reduced, ReferenceReduce(full, c.expected), 1), "");
        EXPECT_EQ(reduced.hasAlphaChannel(), c.alpha);

        // Bottom-up rows give the same picture.
        const QImage bottomUp = ThroughReducer(full, c.fit, RowOrder::BottomUp);
        EXPECT_EQ(CompareImages(bottomUp, reduced), "");
    }
}

TEST(RowReducer, TransparentPixelsAddNoColour) {
    // Opaque red beside fully transparent green: the average is a half-transparent pure red.
    QImage full(40, 1, QImage::Format_ARGB32);
    for (int x = 0; x < 40; ++x) full.setPixel(x, 0, x % 2 ? qRgba(0, 255, 0, 0) : qRgb(255, 0, 0));
    const QImage reduced =
        ThroughReducer(full, QSize(4, 1), RowOrder::TopDown).convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < 4; ++x) {
        const QRgb c = reduced.pixel(x, 0);
        EXPECT_EQ(qGreen(c), 0);
        EXPECT_NEAR(qAlpha(c), 128, 1);
        EXPECT_NEAR(qRed(c), 255, 2);
    }
}

TEST(RowReducer, GreyAndIndexedRows) {
    QImage grey(90, 50, QImage::Format_Grayscale8);
    QImage indexed(90, 50, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(250, 10, 40), qRgba(0, 0, 255, 0)});
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 90; ++x) {
            grey.scanLine(y)[x] = std::uint8_t((x * 7 + y * 3) % 256);
            indexed.scanLine(y)[x] = std::uint8_t((x / 4 + y) % 3);
        }
    }
    const QImage reducedGrey = ThroughReducer(grey, QSize(8, 6), RowOrder::TopDown);
    EXPECT_EQ(reducedGrey.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(CompareImages(reducedGrey, ReferenceReduce(grey, QSize(8, 6)), 1), "");

    const QImage reducedIndexed = ThroughReducer(indexed, QSize(8, 6), RowOrder::BottomUp);
    EXPECT_TRUE(reducedIndexed.hasAlphaChannel());
    EXPECT_EQ(CompareImages(reducedIndexed, ReferenceReduce(indexed, QSize(8, 6)), 1), "");

    // A full-size indexed picture stays indexed.
    const QImage kept = ThroughReducer(indexed, QSize(), RowOrder::TopDown);
    EXPECT_EQ(kept.format(), QImage::Format_Indexed8);
    EXPECT_EQ(CompareImages(kept, indexed), "");
}

TEST(RowReducer, RepeatedAndMissingRows) {
    // Repeated rows equal the same rows committed one by one; rows never written are zero.
    const QImage row = Pattern(301, 1, true);
    QImage full(301, 250, QImage::Format_ARGB32);
    full.fill(0);
    for (int y = 0; y < 170; ++y)
        std::memcpy(full.scanLine(y), row.constScanLine(0), std::size_t{301} * 4);
    for (QSize fit : {QSize(), QSize(30, 20)}) {
        RowReducer reducer(301, 250, QImage::Format_ARGB32, fit, "too large");
        reducer.repeatRow(row.constScanLine(0), 100);
        for (int i = 0; i < 70; ++i) {
            std::memcpy(reducer.row(), row.constScanLine(0), std::size_t{301} * 4);
            reducer.commit();
        }
        const QImage expected = fit.isEmpty() ? full : ReferenceReduce(full, fit);
        EXPECT_EQ(CompareImages(reducer.finish(), expected, 1), "");
    }
}

TEST(RowReducer, RowsOfRunsMatchTheRowsTheyDescribe) {
    // Runs darker and brighter than the background, one crossing each edge.
    const QRgb background = qRgba(90, 90, 90, 200);
    const std::vector<RowReducer::Run> runs = {{-5, 7, qRgb(0, 0, 250)},
                                               {3, 40, qRgba(255, 0, 0, 255)},
                                               {43, 1, qRgba(0, 0, 0, 0)},
                                               {200, 500, qRgb(10, 250, 10)}};
    QImage row(301, 1, QImage::Format_ARGB32);
    auto* line = reinterpret_cast<QRgb*>(row.scanLine(0));
    auto drawRuns = [&] {
        for (const auto& r : runs)
            std::fill(line + std::max(r.x, 0), line + std::min<int>(301, r.x + int(r.count)),
                      r.colour);
    };
    std::fill(line, line + 301, background);
    drawRuns();
    for (QSize fit : {QSize(), QSize(30, 20)}) {
        RowReducer byRuns(301, 90, QImage::Format_ARGB32, fit, "too large");
        RowReducer byRows(301, 90, QImage::Format_ARGB32, fit, "too large");
        byRuns.commitRuns(runs, background, 50);
        byRuns.commitRuns({}, background, 40);
        byRows.repeatRow(row.constScanLine(0), 50);
        std::fill(line, line + 301, background);
        byRows.repeatRow(row.constScanLine(0), 40);
        EXPECT_EQ(CompareImages(byRuns.finish(), byRows.finish()), "") << fit.width();
        drawRuns();
    }
}

TEST(RowReducer, DeclaredSizeKeepsThePixelCap) {
    EXPECT_EQ(test::DecodeError([] {
                  RowReducer(std::uint64_t{1} << 15, std::uint64_t{1} << 14, QImage::Format_RGB32,
                             QSize(10, 10), "too large");
              }),
              "too large");
    EXPECT_EQ(test::DecodeError(
                  [] { RowReducer(0, 5, QImage::Format_RGB32, QSize(10, 10), "too large"); }),
              "too large");
    // The caller's reason names the check, for both the cap and the allocation.
    try {
        const RowReducer reducer(std::uint64_t{1} << 15, std::uint64_t{1} << 14,
                                 QImage::Format_RGB32, QSize(10, 10), "too large", "test.over-cap",
                                 RowOrder::BottomUp);
        ADD_FAILURE() << "allocated";
    } catch (const PictureError& e) {
        EXPECT_STREQ(e.reason(), "test.over-cap");
    }
}

}  // namespace
}  // namespace pw
