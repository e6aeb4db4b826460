// SPDX-License-Identifier: MIT
#pragma once
// Pictures are shown upright. The eight orientations that TIFF (tag 274) and EXIF (the same tag,
// in the EXIF block a JPEG, PNG or Photoshop file carries) give a stored raster say where its
// first row and first column belong on the picture as it is meant to be seen; 1 is "as stored",
// 5 to 8 swap rows and columns. Every reader whose format can carry one reads it into an
// Orientation, decodes for the box it gives and turns the decoded picture with it, so the rule is
// the same for every format: a missing, broken or odd-typed tag means 1.

#include <QImage>
#include <QSize>

#include "pictures/kit/PictureReader.h"

namespace pw {

class Orientation {
  public:
    Orientation() = default;
    // Any value outside 1 to 8 counts as 1.
    explicit Orientation(int value) : value_(value >= 1 && value <= 8 ? value : 1) {}

    // The orientation an EXIF block gives: a TIFF header and its first directory, with or
    // without the "Exif\0\0" that starts a JPEG's APP1 payload. A block that is damaged or says
    // nothing usable (no tag, a type other than SHORT, a value outside 1 to 8) gives 1: a broken
    // EXIF block never costs the picture.
    static Orientation FromExif(ByteView exif);

    int value() const { return value_; }
    bool swapsAxes() const { return value_ >= 5; }

    // The box the stored raster is decoded for: a picture shown turned a quarter must cover the
    // box turned the same way.
    QSize storedBox(QSize fitSize) const { return swapsAxes() ? fitSize.transposed() : fitSize; }

    // The decoded picture turned upright. Applied after any reduced decode, so a quarter turn
    // moves the fewest pixels.
    QImage upright(QImage stored) const;

  private:
    int value_ = 1;
};

}  // namespace pw
