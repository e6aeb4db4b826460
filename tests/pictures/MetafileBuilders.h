// SPDX-License-Identifier: MIT
#pragma once
// WMF and EMF files built record by record for the metafile tests.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "support/ByteWriter.h"

namespace pw::test {

// A metafile under construction; with the default placeable box and 96 units per inch one
// logical unit is one pixel.
class Wmf {
  public:
    explicit Wmf(int width = 100, int height = 100, bool placeable = true, int inch = 96) {
        if (placeable) {
            Put32(head_, 0x9AC6CDD7);
            Put16(head_, 0);
            for (int v : {0, 0, width, height}) Put16(head_, v);
            Put16(head_, inch);
            Put32(head_, 0);
            Put16(head_, 0);
        }
    }
    Wmf& Rec(std::uint16_t function, const std::vector<int>& words) {
        Bytes params;
        for (int w : words) Put16(params, w);
        return Raw(function, params);
    }
    Wmf& Raw(std::uint16_t function, const Bytes& params) {
        Put32(records_, static_cast<std::int64_t>(3 + params.size() / 2));
        Put16(records_, function);
        records_.insert(records_.end(), params.begin(), params.end());
        return *this;
    }
    Bytes Build(int objects = 8) const {
        Bytes out = head_;
        Put16(out, 1);
        Put16(out, 9);
        Put16(out, 0x300);
        Put32(out, 0);
        Put16(out, objects);
        Put32(out, 0);
        Put16(out, 0);
        out.insert(out.end(), records_.begin(), records_.end());
        Put32(out, 3);
        Put16(out, 0);
        return out;
    }

    // Shorthands for the common records.
    Wmf& Pen(int style, int width, std::uint32_t rgb) {
        return Rec(0x02FA, {style, width, 0, Lo(rgb), Hi(rgb)});
    }
    Wmf& Brush(int style, std::uint32_t rgb, int hatch = 0) {
        return Rec(0x02FC, {style, Lo(rgb), Hi(rgb), hatch});
    }
    Wmf& Select(int index) { return Rec(0x012D, {index}); }
    Wmf& Rectangle(int left, int top, int right, int bottom) {
        return Rec(0x041B, {bottom, right, top, left});
    }
    Wmf& NullPen() { return Pen(5, 0, 0); }
    // META_CREATEFONTINDIRECT: `height` in logical units (negative: the em height), the face
    // and the pitch-and-family byte.
    Wmf& Font(int height, const std::string& face, int pitchAndFamily = 0) {
        Bytes font;
        for (int v : {height, 0, 0, 0, 400}) Put16(font, v);
        for (int v : {0, 0, 0, 0, 0, 0, 0, pitchAndFamily}) Put8(font, v);
        font.insert(font.end(), face.begin(), face.end());
        font.resize(18 + 32, 0);
        return Raw(0x02FB, font);
    }
    // META_TEXTOUT of 8-bit text with its reference point at (x, y).
    Wmf& TextOut(int x, int y, const std::string& text) {
        Bytes params;
        Put16(params, text.size());
        params.insert(params.end(), text.begin(), text.end());
        if (params.size() % 2 != 0) params.push_back(0);
        Put16(params, y);
        Put16(params, x);
        return Raw(0x0521, params);
    }

    // COLORREF halves for an 0xRRGGBB colour.
    static int Lo(std::uint32_t rgb) {
        return static_cast<int>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00));
    }
    static int Hi(std::uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

  private:
    Bytes head_;
    Bytes records_;
};

inline std::int64_t Ref(std::uint32_t rgb) {  // 0xRRGGBB as a COLORREF
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}
inline std::int64_t F(float v) { return std::bit_cast<std::uint32_t>(v); }

// A metafile under construction: a 96 x 96 pixel frame on a 96 dpi reference device, so that
// in the default mapping one logical unit is one pixel.
class Emf {
  public:
    explicit Emf(int frameRight = 2540, int frameBottom = 2540, int handles = 8) {
        Bytes& h = records_;
        Put32(h, 1);
        Put32(h, 88);
        for (int v : {0, 0, 95, 95, 0, 0, frameRight, frameBottom}) Put32(h, v);
        Put32(h, 0x464D4520);
        Put32(h, 0x10000);
        Put32(h, 0);  // bytes, set in Build
        Put32(h, 0);  // records
        Put16(h, handles);
        Put16(h, 0);
        for (int v : {0, 0, 0, 960, 960, 254, 254}) Put32(h, v);
    }
    Emf& Rec(std::uint32_t type, const std::vector<std::int64_t>& values) {
        Bytes params;
        for (std::int64_t v : values) Put32(params, v);
        return Raw(type, params);
    }
    Emf& Raw(std::uint32_t type, Bytes params) {
        while (params.size() % 4 != 0) params.push_back(0);
        Put32(records_, type);
        Put32(records_, static_cast<std::int64_t>(8 + params.size()));
        records_.insert(records_.end(), params.begin(), params.end());
        ++count_;
        return *this;
    }
    Bytes Build() const {
        Bytes out = records_;
        for (std::int64_t v : {14, 20, 0, 0, 20}) Put32(out, v);
        Put32(out, 48, static_cast<std::int64_t>(out.size()));
        Put32(out, 52, count_ + 2);
        return out;
    }

    Emf& Pen(int index, int style, int width, std::uint32_t rgb) {
        return Rec(38, {index, style, width, 0, Ref(rgb)});
    }
    Emf& Brush(int index, int style, std::uint32_t rgb, int hatch = 0) {
        return Rec(39, {index, style, Ref(rgb), hatch});
    }
    Emf& Select(std::int64_t index) { return Rec(37, {index}); }
    Emf& Stock(int stock) { return Select(0x80000000LL | stock); }
    Emf& Rectangle(int left, int top, int right, int bottom) {
        return Rec(43, {left, top, right, bottom});
    }
    Emf& Ellipse(int left, int top, int right, int bottom) {
        return Rec(42, {left, top, right, bottom});
    }
    Emf& LineTo(int x, int y) { return Rec(54, {x, y}); }
    // EMR_EXTCREATEFONTINDIRECTW into `index`: `height` in logical units (negative: the em
    // height), the face and the pitch-and-family byte.
    Emf& Font(int index, int height, const std::u16string& face, int pitchAndFamily = 0) {
        Bytes font;
        for (int v : {index, height, 0, 0, 0, 400}) Put32(font, v);
        for (int v : {0, 0, 0, 0, 0, 0, 0, pitchAndFamily}) Put8(font, v);
        for (char16_t ch : face) Put16(font, ch);
        font.resize(4 + 92, 0);
        return Raw(82, font);
    }
    // EMR_EXTTEXTOUTW with its reference point at (x, y) and no advances.
    Emf& TextOut(int x, int y, const std::u16string& text) {
        Bytes r;
        for (int v : {0, 0, 0, 0, 1}) Put32(r, v);  // bounds, graphics mode
        Put32(r, F(1));
        Put32(r, F(1));
        for (std::int64_t v : {std::int64_t{x}, std::int64_t{y},
                               static_cast<std::int64_t>(text.size()), std::int64_t{76}})
            Put32(r, v);                               // offString 76
        for (int v : {0, 0, 0, 0, 0, 0}) Put32(r, v);  // options, rectangle, no advances
        for (char16_t ch : text) Put16(r, ch);
        return Raw(84, r);
    }
    // Black brush, no pen: a plain fill.
    Emf& BlackFill() { return Stock(4).Stock(8); }

  private:
    Bytes records_;
    int count_ = 0;
};

}  // namespace pw::test
