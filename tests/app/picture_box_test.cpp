// SPDX-License-Identifier: MIT
// The picture box keeps a large picture only at the reduced size, and draws it as it drew the
// full picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/PictureBox.h"
#include "support/ImageCompare.h"
#include "support/TestSupport.h"

namespace pw::test {
namespace {

TEST(PictureBox, KeepsLargePicturesReducedAndDrawsThemAsBefore) {
    EnsureApplication();
    app::PictureBox box;
    box.resize(120, 90);
    const QSize device = box.deviceSize();

    // Fine stripes, smooth gradients and a transparent half.
    QImage full(2400, 1000, QImage::Format_ARGB32);
    for (int y = 0; y < full.height(); ++y) {
        for (int x = 0; x < full.width(); ++x) {
            const int alpha = x < 1200 ? 255 : (y % 4 == 0 ? 0 : 160);
            full.setPixel(x, y, qRgba(x % 2 ? 250 : 10, x * 255 / 2400, y * 255 / 1000, alpha));
        }
    }
    box.setPicture(full);
    const QImage before = full.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(CompareImages(box.scaledPicture(), before, 3), "");
    EXPECT_EQ(box.picture().size(), device);  // drawn once, it keeps only the reduced picture

    // A picture within twice the box is kept as it is.
    const QImage small(200, 150, QImage::Format_RGB32);
    box.setPicture(small);
    (void)box.scaledPicture();
    EXPECT_EQ(box.picture().size(), QSize(200, 150));
}

}  // namespace
}  // namespace pw::test
