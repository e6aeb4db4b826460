// SPDX-License-Identifier: MIT
#pragma once
// The graphics objects a metafile creates into its object table and selects into the device
// context, in the form both the WMF and the EMF player use.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <variant>
#include <vector>

namespace pw {

// GDI's COLORREF: 0x00bbggrr, or a palette index when the high byte is 1.
struct MetaColor {
    std::uint32_t ref = 0;
};

struct MetaPen {
    std::uint32_t style = 0;  // PS_* style, end cap and join bits
    double width = 0;         // logical units; 0 is one device pixel
    bool cosmetic = true;     // cosmetic pens are one device pixel whatever their width
    MetaColor color{};
    std::vector<double> dashes;  // PS_USERSTYLE entries, in pen widths
};

struct MetaBrush {
    std::uint32_t style = 0;  // BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN, BS_DIBPATTERN...
    MetaColor color{};
    std::uint32_t hatch = 0;
    QImage pattern;     // for pattern brushes
    bool mono = false;  // a monochrome pattern takes its colours from the text and back colours
};

struct MetaFont {
    double height = 0;  // logical units; < 0 is the em height, > 0 the cell height
    double width = 0;
    int escapement = 0;  // tenths of a degree, counterclockwise
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charset = 0;
    std::uint8_t pitchAndFamily = 0;
    QString face;
};

struct MetaPalette {
    std::vector<QRgb> entries;
};

// A region as rectangles in logical units.
struct MetaRegion {
    std::vector<QRectF> rects;
};

using MetaObject =
    std::variant<std::monostate, MetaPen, MetaBrush, MetaFont, MetaPalette, MetaRegion>;

}  // namespace pw
