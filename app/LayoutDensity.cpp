// SPDX-License-Identifier: MIT
#include "app/LayoutDensity.h"

#include <cmath>

namespace pw::app {

int RoundHalfAway(double value) { return static_cast<int>(std::round(value)); }

int WindowFontPixels(double dpi) {
    if (RoundHalfAway(dpi) == kDesignedDpi) return kDesignedFontPixels;
    return RoundHalfAway(kDesignedFontPixels * dpi / kDesignedDpi);
}

QRect ScaleRect(const QRect& designed, int m) {
    if (m == kDesignedTextHeight) return designed;
    const double f = static_cast<double>(m) / kDesignedTextHeight;
    const int left = RoundHalfAway(designed.x() * f);
    const int top = RoundHalfAway(designed.y() * f);
    const int right = RoundHalfAway((designed.x() + designed.width()) * f);
    const int bottom = RoundHalfAway((designed.y() + designed.height()) * f);
    return QRect(left, top, right - left, bottom - top);
}

QSize ScaleSize(const QSize& designed, int m) {
    if (m == kDesignedTextHeight) return designed;
    const double f = static_cast<double>(m) / kDesignedTextHeight;
    return QSize(RoundHalfAway(designed.width() * f), RoundHalfAway(designed.height() * f));
}

int ScalePointSize(int pointSize, int m) {
    if (m == kDesignedTextHeight) return pointSize;
    return RoundHalfAway(pointSize * static_cast<double>(m) / kDesignedTextHeight);
}

}  // namespace pw::app
