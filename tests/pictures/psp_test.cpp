// SPDX-License-Identifier: MIT
// No tool at hand writes Paint Shop Pro files, so the fixtures are built here by PspWriter from
// the format's documented block layout (file header, general image attributes, colour palette,
// layer bank with layer and channel blocks), for file format versions 3 to 8. Expected pixels
// are written out in each test.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pictures/PictureFile.h"
#include "support/PictureCases.h"
#include "support/ReducedDecode.h"

namespace {

using pw::test::Append;
using pw::test::Bytes;
using pw::test::Put16;
using pw::test::Put32;
using pw::test::Put8;

enum Compression { kNone = 0, kRle = 1, kLz77 = 2 };

Bytes Compress(const Bytes& raw, int compression) {
    if (compression == kNone) return raw;
    Bytes out;
    if (compression == kRle) {
        // Runs of 3 or more become runs, the rest literals of up to 128 bytes.
        std::size_t i = 0;
        while (i < raw.size()) {
            std::size_t run = 1;
            while (i + run < raw.size() && run < 127 && raw[i + run] == raw[i]) ++run;
            if (run >= 3) {
                Put8(out, static_cast<int>(128 + run));
                Put8(out, raw[i]);
                i += run;
                continue;
            }
            std::size_t n = 0;
            while (i + n < raw.size() && n < 128 &&
                   !(i + n + 2 < raw.size() && raw[i + n] == raw[i + n + 1] &&
                     raw[i + n] == raw[i + n + 2]))
                ++n;
            Put8(out, static_cast<int>(n));
            out.insert(out.end(), raw.begin() + static_cast<long>(i),
                       raw.begin() + static_cast<long>(i + n));
            i += n;
        }
        return out;
    }
    uLongf size = compressBound(raw.size());
    out.resize(size);
    EXPECT_EQ(compress(out.data(), &size, raw.data(), raw.size()), Z_OK);
    out.resize(size);
    return out;
}

struct Rect {
    int left, top, right, bottom;
};

struct ChannelSpec {
    int bitmapType;   // 0 layer image, 1 transparency mask
    int channelType;  // 0 composite, 1 red, 2 green, 3 blue
    Bytes raw;        // uncompressed rows
    // Test hooks for broken files: a different uncompressed length or compressed bytes.
    std::uint32_t uncompressedLength = 0xffffffff;
    Bytes compressedOverride = {};
};

struct LayerSpec {
    Rect saved;
    std::vector<ChannelSpec> channels;
    int opacity = 255;
    bool visible = true;
    int type = -1;  // -1: the version's raster layer type
};

class PspWriter {
  public:
    PspWriter(int major, int compression) : major_(major), compression_(compression) {}

    Bytes Block(int id, const Bytes& body, std::uint32_t initialLength) const {
        Bytes out = {'~', 'B', 'K', 0};
        Put16(out, id);
        if (major_ == 3) Put32(out, initialLength);
        Put32(out, static_cast<std::uint32_t>(body.size()));
        Append(out, body);
        return out;
    }

    Bytes Attributes(int width, int height, int depth) const {
        Bytes body;
        if (major_ > 3) Put32(body, 46);
        Put32(body, static_cast<std::uint32_t>(width));
        Put32(body, static_cast<std::uint32_t>(height));
        body.resize(body.size() + 8, 0);  // resolution
        Put8(body, 1);                    // per inch
        Put16(body, compression_);
        Put16(body, depth);
        Put16(body, depth > 8 ? 3 : 1);
        Put32(body, depth >= 24 ? 0 : 1u << depth);
        Put8(body, 0);
        Put32(body, 0);
        Put32(body, 0);
        Put16(body, 1);
        if (major_ > 3) Put32(body, 1);  // raster layers present
        return Block(0, body, 38);
    }

    Bytes Palette(const std::vector<QRgb>& colours) const {
        Bytes body;
        if (major_ > 3) Put32(body, 8);
        Put32(body, static_cast<std::uint32_t>(colours.size()));
        for (QRgb c : colours) {
            Put8(body, qBlue(c));
            Put8(body, qGreen(c));
            Put8(body, qRed(c));
            Put8(body, 0);
        }
        return Block(2, body, 4);
    }

    Bytes Channel(const ChannelSpec& c) const {
        const Bytes data =
            c.compressedOverride.empty() ? Compress(c.raw, compression_) : c.compressedOverride;
        Bytes body;
        if (major_ > 3) Put32(body, 16);
        Put32(body, static_cast<std::uint32_t>(data.size()));
        Put32(body, c.uncompressedLength != 0xffffffff ? c.uncompressedLength
                                                       : static_cast<std::uint32_t>(c.raw.size()));
        Put16(body, c.bitmapType);
        Put16(body, c.channelType);
        Append(body, data);
        return Block(5, body, 12);
    }

    Bytes Layer(const LayerSpec& layer) const {
        Bytes info;
        const std::string name = "Layer";
        if (major_ > 3) {
            Put32(info, 0);  // chunk length, filled in below
            Put16(info, static_cast<int>(name.size()));
            info.insert(info.end(), name.begin(), name.end());
        } else {
            info.resize(256, 0);
            std::memcpy(info.data(), name.data(), name.size());
        }
        Put8(info, layer.type >= 0 ? layer.type : (major_ > 3 ? 1 : 0));
        for (const Rect& r : {layer.saved, layer.saved}) {  // layer rectangle, saved rectangle
            Put32(info, static_cast<std::uint32_t>(r.left));
            Put32(info, static_cast<std::uint32_t>(r.top));
            Put32(info, static_cast<std::uint32_t>(r.right));
            Put32(info, static_cast<std::uint32_t>(r.bottom));
        }
        Put8(info, layer.opacity);
        Put8(info, 0);  // normal blend
        Put8(info, layer.visible ? 1 : 0);
        Put8(info, 0);
        Put8(info, 0);
        info.resize(info.size() + 32 + 3, 0);  // mask rectangles, mask flags
        Put16(info, 0);
        info.resize(info.size() + 40, 0);  // blend ranges
        int bitmaps = 0;
        for (const ChannelSpec& c : layer.channels) bitmaps += c.channelType <= 1 ? 1 : 0;
        if (major_ >= 6) info.resize(info.size() + 5, 0);  // highlight colour
        Bytes body = info;
        if (major_ > 3) {
            const auto length = static_cast<std::uint32_t>(info.size());
            std::memcpy(body.data(), &length, 4);  // the test machine is little-endian
            Put32(body, 8);
            Put16(body, bitmaps);
            Put16(body, static_cast<int>(layer.channels.size()));
        } else {
            Put16(body, bitmaps);
            Put16(body, static_cast<int>(layer.channels.size()));
        }
        const auto initialLength = static_cast<std::uint32_t>(body.size());
        for (const ChannelSpec& c : layer.channels) Append(body, Channel(c));
        return Block(4, body, initialLength);
    }

    Bytes File(int width, int height, int depth, const std::vector<LayerSpec>& layers,
               const std::vector<QRgb>& palette = {}) const {
        Bytes out(32, 0);
        const char signature[] = "Paint Shop Pro Image File\n\x1a";
        std::memcpy(out.data(), signature, 27);
        Put16(out, major_);
        Put16(out, 0);
        Append(out, Attributes(width, height, depth));
        Append(out, Block(1, Bytes(12, 0), 0));  // creator data, skipped
        if (!palette.empty()) Append(out, Palette(palette));
        Bytes bank;
        for (const LayerSpec& layer : layers) Append(bank, Layer(layer));
        Append(out, Block(3, bank, 0));
        return out;
    }

  private:
    int major_;
    int compression_;
};

QImage Decode(const Bytes& file) {
    return pw::DecodePicture("/tmp/picture.psp", pw::ByteView(file.data(), file.size()));
}

std::string Compare(const QImage& image, int width, const std::vector<QRgb>& expected) {
    if (image.isNull()) return "null image";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int x = static_cast<int>(i) % width;
        const int y = static_cast<int>(i) / width;
        const QRgb actual = image.pixel(x, y);
        if (actual != expected[i])
            return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                   std::to_string(actual) + ", expected " + std::to_string(expected[i]);
    }
    return {};
}

// A 3 x 2 RGB layer: odd width, so padded and packed rows differ.
LayerSpec RgbLayer() {
    return {{0, 0, 3, 2},
            {{0, 1, {255, 0, 0, 10, 20, 30}},
             {0, 2, {0, 255, 0, 10, 20, 30}},
             {0, 3, {0, 0, 255, 10, 20, 30}}}};
}
const std::vector<QRgb> kRgbPixels = {qRgb(255, 0, 0),  qRgb(0, 255, 0),  qRgb(0, 0, 255),
                                      qRgb(10, 10, 10), qRgb(20, 20, 20), qRgb(30, 30, 30)};

TEST(PspReader, ReadsEveryVersionAndCompression) {
    for (int major = 3; major <= 8; ++major) {
        for (int compression : {kNone, kRle, kLz77}) {
            const QImage image = Decode(PspWriter(major, compression).File(3, 2, 24, {RgbLayer()}));
            ASSERT_EQ(image.size(), QSize(3, 2)) << major << "/" << compression;
            EXPECT_EQ(image.format(), QImage::Format_RGB32);
            EXPECT_EQ(Compare(image, 3, kRgbPixels), "") << major << "/" << compression;
        }
    }
}

TEST(PspReader, AcceptsRowsPaddedToFourBytes) {
    LayerSpec layer = RgbLayer();
    for (ChannelSpec& c : layer.channels) c.raw.insert(c.raw.begin() + 3, 0), c.raw.push_back(0);
    for (int compression : {kNone, kRle, kLz77}) {
        const QImage image = Decode(PspWriter(6, compression).File(3, 2, 24, {layer}));
        EXPECT_EQ(Compare(image, 3, kRgbPixels), "") << compression;
    }
}

TEST(PspReader, MergesVisibleLayersWithMaskAndOpacity) {
    // Bottom: opaque grey 3 x 2. Middle: white at half opacity, saved at (1,1)-(4,3), partly off
    // the canvas, its mask fully hiding its first pixel. Top: black, hidden.
    const LayerSpec bottom{{0, 0, 3, 2},
                           {{0, 1, Bytes(6, 100)}, {0, 2, Bytes(6, 100)}, {0, 3, Bytes(6, 100)}}};
    const LayerSpec middle{{1, 1, 4, 3},
                           {{0, 1, Bytes(6, 255)},
                            {0, 2, Bytes(6, 255)},
                            {0, 3, Bytes(6, 255)},
                            {1, 0, {0, 255, 255, 255, 255, 255}}},
                           128};
    LayerSpec hidden{{0, 0, 3, 2}, {{0, 1, Bytes(6, 0)}, {0, 2, Bytes(6, 0)}, {0, 3, Bytes(6, 0)}}};
    hidden.visible = false;
    for (int major : {3, 8}) {
        const QImage image =
            Decode(PspWriter(major, kRle).File(3, 2, 24, {bottom, middle, hidden}));
        // 100 + (255 - 100) * 128 / 255 = 177.8
        const QRgb g = qRgb(100, 100, 100);
        const QRgb w = qRgb(178, 178, 178);
        EXPECT_EQ(Compare(image, 3, {g, g, g, g, g, w}), "") << major;
    }
}

TEST(PspReader, LeavesUncoveredPixelsTransparent) {
    // One layer with a mask over half the canvas: the result keeps its alpha.
    const LayerSpec layer{{0, 0, 2, 1},
                          {{0, 1, {200, 200}}, {0, 2, {0, 0}}, {0, 3, {0, 0}}, {1, 0, {255, 51}}}};
    const QImage image = Decode(PspWriter(5, kNone).File(3, 1, 24, {layer}));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(Compare(image, 3, {qRgba(200, 0, 0, 255), qRgba(200, 0, 0, 51), qRgba(0, 0, 0, 0)}),
              "");
}

TEST(PspReader, ReadsIndexedAndDeepPictures) {
    const std::vector<QRgb> palette = {qRgb(1, 2, 3), qRgb(200, 100, 50), qRgb(9, 8, 7)};
    const struct {
        const char* what;
        int depth;
        std::vector<ChannelSpec> channels;
        std::vector<QRgb> palette;
        std::vector<QRgb> expected;
    } cases[] = {
        {"8-bit with palette",
         8,
         {{0, 0, {1, 0, 2, 1, 1, 0}}},
         palette,
         {palette[1], palette[0], palette[2], palette[1], palette[1], palette[0]}},
        {"4-bit packed",
         4,
         {{0, 0, {0x12, 0x00, 0x01, 0x00}}},
         palette,
         {palette[1], palette[2], palette[0], palette[0], palette[1], palette[0]}},
        {"1-bit packed, grey without palette",
         1,
         {{0, 0, {0xa0, 0x40}}},
         {},
         {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(0, 0, 0),
          qRgb(255, 255, 255), qRgb(0, 0, 0)}},
        {"48-bit",
         48,
         {{0, 1, {0xff, 0xff, 0, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 0}},
          {0, 2, {0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0}},
          {0, 3, {0, 0, 0, 0, 0x7f, 0x7f, 0, 0, 0, 0, 0xff, 0xff}}},
         {},
         {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(128, 0, 127), qRgb(0, 0, 0), qRgb(0, 0, 0),
          qRgb(0, 0, 255)}},
    };
    for (const auto& c : cases) {
        for (int compression : {kNone, kLz77}) {
            const LayerSpec layer{{0, 0, 3, 2}, c.channels};
            const QImage image =
                Decode(PspWriter(6, compression).File(3, 2, c.depth, {layer}, c.palette));
            EXPECT_EQ(Compare(image, 3, c.expected), "") << c.what << " " << compression;
        }
    }
}

TEST(PspReader, RejectsBrokenFiles) {
    const PspWriter v6(6, kNone), rle(6, kRle), lz(6, kLz77), v3(3, kRle);
    const Bytes good = v6.File(3, 2, 24, {RgbLayer()});
    auto with = [](Bytes f, std::size_t at, std::uint8_t v) {
        f[at] = v;
        return f;
    };
    auto cut = [](Bytes f, std::size_t size) {
        f.resize(size);
        return f;
    };
    auto layerWith = [](int channel, std::uint32_t uncompressed, Bytes compressed) {
        LayerSpec layer = RgbLayer();
        layer.channels[static_cast<std::size_t>(channel)].uncompressedLength = uncompressed;
        layer.channels[static_cast<std::size_t>(channel)].compressedOverride =
            std::move(compressed);
        return std::vector<LayerSpec>{layer};
    };
    Bytes zeros(4096, 0);
    uLongf bombSize = compressBound(zeros.size());
    Bytes bomb(bombSize);
    compress(bomb.data(), &bombSize, zeros.data(), zeros.size());
    bomb.resize(bombSize);
    // 200 bytes a channel from 2 bytes of runs: more than a run-length stream can expand to.
    LayerSpec expanding = {{0, 0, 200, 1},
                           {{0, 1, Bytes(200, 1)}, {0, 2, Bytes(200, 1)}, {0, 3, Bytes(200, 1)}}};
    expanding.channels[0].compressedOverride = {0xff, 1};
    const std::vector<pw::test::RejectedCase> cases = {
        {"empty", {}, {}, "psp.truncated"},
        {"bad signature", with(good, 3, 'X'), {}, "psp.signature-unknown"},
        {"version 2", with(good, 32, 2), {}, "psp.version-unsupported"},
        {"version 9", with(good, 32, 9), {}, "psp.version-unsupported"},
        {"truncated in the header", cut(good, 34), {}, "psp.truncated"},
        {"truncated in a block", cut(good, good.size() - 3), {}, "psp.truncated"},
        {"block length past the end", with(good, 32 + 4 + 4 + 2 + 3, 0x40), {}, "psp.truncated"},
        {"broken block mark", with(good, 36 + 1, 'X'), {}, "psp.block-marker-missing"},
        {"no layer bank", cut(good, 36 + 10 + 46), {}, "psp.no-layer-bank"},
        {"unknown compression", with(good, 36 + 10 + 4 + 8 + 9, 3), {}, "psp.compression-unknown"},
        {"unsupported bit depth",
         with(good, 36 + 10 + 4 + 8 + 9 + 2, 16),
         {},
         "psp.depth-unsupported"},
        {"width over the cap", v6.File(1 << 15, 1 << 14, 24, {}), {}, "psp.size-out-of-range"},
        {"layer over the cap",
         v6.File(3, 2, 24, {{{0, 0, 1 << 15, 1 << 14}, {}}}),
         {},
         "psp.layer-size-out-of-range"},
        {"uncompressed channel short",
         v6.File(3, 2, 24, layerWith(1, 6, {1, 2, 3})),
         {},
         "psp.channel-raw-too-short"},
        {"RLE run past the channel",
         rle.File(3, 2, 24, layerWith(0, 6, {0x85, 1, 0x82, 1})),
         {},
         "psp.channel-rle-run-past-end"},
        {"RLE literals past the channel",
         rle.File(3, 2, 24, layerWith(2, 6, {7, 1, 2, 3, 4, 5, 6, 7})),
         {},
         "psp.channel-rle-run-past-end"},
        {"RLE data ends early",
         v3.File(3, 2, 24, layerWith(0, 6, {0x83, 1})),
         {},
         "psp.channel-rle-truncated"},
        {"RLE length lies",
         rle.File(3, 2, 24, layerWith(0, 9, {0x86, 1})),
         {},
         "psp.channel-length-mismatch"},
        {"zlib bomb: more than the channel needs",
         lz.File(3, 2, 24, layerWith(0, 4096, bomb)),
         {},
         "psp.channel-length-mismatch"},
        {"zlib stream shorter than declared",
         lz.File(3, 2, 24, layerWith(0, 8, Compress(Bytes(6, 1), kLz77))),
         {},
         "psp.channel-deflate-ended-early"},
        {"zlib garbage",
         lz.File(3, 2, 24, layerWith(1, 6, {1, 2, 3, 4})),
         {},
         "psp.channel-deflate-invalid"},
        {"RLE data too short for the rows it claims",
         rle.File(200, 1, 24, {expanding}),
         {},
         "psp.channel-ratio-too-high"},
    };
    pw::test::ExpectRejected(Decode, cases, "Paint Shop Pro image is not valid");
}

// A layer saved at `rect` with distinct colours per pixel, and a mask when `masked`.
LayerSpec PatternLayer(Rect rect, int seed, bool masked, int opacity = 255) {
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    LayerSpec layer{rect, {}, opacity};
    for (int c = 1; c <= 3; ++c) {
        Bytes raw;
        for (int i = 0; i < w * h; ++i) raw.push_back(std::uint8_t((i * (c + seed) * 37) % 256));
        layer.channels.push_back({0, c, raw});
    }
    if (masked) {
        Bytes mask;
        for (int i = 0; i < w * h; ++i) mask.push_back(std::uint8_t(i % 3 == 0 ? 0 : 255 - i));
        layer.channels.push_back({1, 0, mask});
    }
    return layer;
}

TEST(PspReader, MergesAndReducesRowByRowForASmallBox) {
    // Layers partly above, left of and below the canvas, with masks and opacity, so rows
    // passed over and rows past the canvas are decoded too.
    const std::vector<LayerSpec> layers = {
        PatternLayer({0, 0, 17, 11}, 1, false),
        PatternLayer({-3, -4, 9, 8}, 2, true, 200),
        PatternLayer({6, 5, 20, 14}, 3, true),
    };
    for (int compression : {kNone, kRle, kLz77}) {
        const Bytes file = PspWriter(6, compression).File(17, 11, 24, layers);
        EXPECT_EQ(pw::test::CompareReducedDecode("picture.psp", file, QSize(4, 3)), "")
            << compression;
    }
    // Without the bottom layer most rows are covered only in part, or not at all.
    const Bytes partly = PspWriter(6, kRle).File(17, 11, 24, {layers[1], layers[2]});
    EXPECT_EQ(pw::test::CompareReducedDecode("picture.psp", partly, QSize(4, 3)), "");

    // Many layers are merged one at a time instead; the picture is the same. The extra
    // layers lie off the canvas.
    std::vector<LayerSpec> many = layers;
    for (int i = 0; i < 70; ++i) many.push_back(PatternLayer({30, 0, 31, 1}, i, false));
    const Bytes few = PspWriter(6, kLz77).File(17, 11, 24, layers);
    const Bytes lots = PspWriter(6, kLz77).File(17, 11, 24, many);
    EXPECT_EQ(pw::test::CompareImages(Decode(lots), Decode(few)), "");
    EXPECT_EQ(pw::test::CompareReducedDecode("picture.psp", lots, QSize(4, 3)), "");
    const QImage reduced = pw::DecodePicture("picture.psp", lots, QSize(4, 3));
    EXPECT_EQ(
        pw::test::CompareImages(reduced, pw::DecodePicture("picture.psp", few, QSize(4, 3)), 1),
        "");
}

// A 16 x 16 layer of one opaque colour, or of `colour` where (x + y) is even and `other`
// elsewhere; its mask, when given, is opaque only on the even squares.
LayerSpec Checkered(QRgb colour, QRgb other, bool maskedToEven) {
    LayerSpec layer{{0, 0, 16, 16}, {}};
    for (int c = 1; c <= 3; ++c) {
        Bytes raw;
        for (int i = 0; i < 256; ++i) {
            const QRgb p = (i % 16 + i / 16) % 2 == 0 ? colour : other;
            raw.push_back(static_cast<std::uint8_t>(c == 1   ? qRed(p)
                                                    : c == 2 ? qGreen(p)
                                                             : qBlue(p)));
        }
        layer.channels.push_back({0, c, raw});
    }
    if (maskedToEven) {
        Bytes mask;
        for (int i = 0; i < 256; ++i) mask.push_back((i % 16 + i / 16) % 2 == 0 ? 255 : 0);
        layer.channels.push_back({1, 0, mask});
    }
    return layer;
}

// Past 64 layers, a picture that is reduced anyway is merged 64 layers at a time, each group at
// the box's scale drawn over the ones below, so that a small file of many layers over a canvas
// of a gigabyte costs the box. A group's average is drawn, so where its transparency varies
// within one pixel of the box the result is the average's: red over the black squares of a
// black and white board shows (255, 128, 128) merged at full size, and (191, 64, 64) as half-
// transparent red over grey. A layer without any channel has nothing to draw.
TEST(PspReader, ManyLayersMergeAtTheBoxsScale) {
    const LayerSpec offCanvas = PatternLayer({30, 0, 31, 1}, 0, false);
    const auto board = [&](std::size_t layersBelowTheRed) {
        std::vector<LayerSpec> layers = {Checkered(qRgb(0, 0, 0), qRgb(255, 255, 255), false)};
        while (layers.size() < layersBelowTheRed) layers.push_back(offCanvas);
        layers.push_back(Checkered(qRgb(255, 0, 0), qRgb(255, 0, 0), true));
        return PspWriter(6, kLz77).File(16, 16, 24, layers);
    };
    struct Case {
        const char* name;
        Bytes file;
        QSize box;
        QRgb expected;
    };
    const Case cases[] = {
        {"64 layers: merged whole", board(63), {2, 2}, qRgb(255, 128, 128)},
        {"65 layers, reduced: the groups at the box's scale", board(64), {2, 2}, qRgb(191, 64, 64)},
        {"65 layers, not reduced: merged whole at full size", board(64), {8, 8}, qRgb(255, 0, 0)},
        {"a layer without channels draws nothing",
         PspWriter(6, kRle).File(16, 16, 24, {{{0, 0, 16, 16}, {}}}),
         {},
         qRgba(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        const QImage image = pw::DecodePicture("picture.psp", c.file, c.box);
        ASSERT_FALSE(image.isNull()) << c.name;
        const QRgb actual = image.pixel(0, 0);
        EXPECT_LE(std::abs(qRed(actual) - qRed(c.expected)), 1) << c.name;
        EXPECT_LE(std::abs(qGreen(actual) - qGreen(c.expected)), 1) << c.name;
        EXPECT_LE(std::abs(qBlue(actual) - qBlue(c.expected)), 1) << c.name;
        EXPECT_EQ(qAlpha(actual), qAlpha(c.expected)) << c.name;
    }
}

}  // namespace
