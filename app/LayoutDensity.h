// SPDX-License-Identifier: MIT
#pragma once
// The window is laid out in pixels of a 120 pixels-per-inch screen, where a line of "0" in the
// window font is 16 pixels high. On other screens and fonts the whole layout is scaled by the
// measured line height over 16, so it keeps its designed look.

#include <QRect>
#include <QSize>

namespace pw::app {

inline constexpr int kDesignedDpi = 120;
inline constexpr int kDesignedTextHeight = 16;
inline constexpr int kDesignedFontPixels = 13;

// Rounds to the nearest integer, halves away from zero.
int RoundHalfAway(double value);

// The window font's pixel height on a screen of `dpi` pixels per inch.
int WindowFontPixels(double dpi);

// A designed rectangle scaled by m/16: its edges are scaled and rounded, and its size is their
// difference.
QRect ScaleRect(const QRect& designed, int m);
QSize ScaleSize(const QSize& designed, int m);
int ScalePointSize(int pointSize, int m);

}  // namespace pw::app
