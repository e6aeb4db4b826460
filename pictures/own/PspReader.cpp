// SPDX-License-Identifier: MIT
// Paint Shop Pro image, file format versions 3 to 8 (Paint Shop Pro 5 to X).
//
// A 32-byte signature and the format's major and minor version, then blocks: "~BK\0", a 16-bit
// block id, and the length of the block's data (version 3 puts the length of the block's fixed
// "initial data" before it). Blocks read here:
//   0 general image attributes: size, compression, bit depth;
//   2 colour palette (BGRx entries) for 1, 4 and 8-bit pictures;
//   3 layer bank, holding one layer block (4) per layer: the layer's information (name,
//     rectangles, opacity, blend mode, visibility), a bitmap chunk (bitmap and channel counts),
//     then one channel block (5) per channel: compressed and uncompressed lengths, bitmap type
//     (layer image or transparency mask) and channel type (composite, red, green, blue).
// Everything else (creator data, thumbnails, the composite image bank, selections, alpha
// channels, vector and adjustment layers) is skipped.
//
// The picture shown is the visible raster layers merged bottom to top, each drawn over the ones
// below with its transparency mask and opacity. Every blend mode is drawn as normal; user masks
// are not applied. A layer without any channel has no pixels and is not drawn.

#include <QPainter>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pictures/kit/ByteReader.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/own/OwnReaders.h"
#include "pictures/own/PspChannel.h"

namespace pw {

namespace {

const char kPspError[] = "Paint Shop Pro image is not valid";
const char kSignature[] = "Paint Shop Pro Image File\n\x1a";
constexpr std::size_t kSignatureBytes = 27;  // the rest of the 32 bytes is padding

enum BlockId : std::uint16_t {
    kImageAttributesBlock = 0,
    kColourPaletteBlock = 2,
    kLayerBankBlock = 3,
    kLayerBlock = 4,
    kChannelBlock = 5,
};

enum BitmapType : std::uint16_t { kLayerImage = 0, kTransparencyMask = 1 };
enum ChannelType : std::uint16_t { kComposite = 0, kRed = 1, kGreen = 2, kBlue = 3 };

// A stretch of the file: blocks and channel data are kept as where they lie, and read from the
// file when they are parsed or decoded.
struct Region {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct Block {
    std::uint16_t id = 0;
    std::uint32_t initialLength = 0;  // version 3 only
    Region body;
};

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::int64_t width() const { return std::int64_t{right} - left; }
    std::int64_t height() const { return std::int64_t{bottom} - top; }
};

struct Channel {
    std::uint16_t bitmapType = 0;
    std::uint16_t channelType = 0;
    std::uint32_t uncompressedLength = 0;
    Region data;
};

struct Layer {
    Rect saved;  // where the stored pixels lie on the canvas
    std::uint8_t opacity = 255;
    std::vector<Channel> channels;
};

struct Document {
    ByteSource* file = nullptr;
    int major = 0;
    std::int32_t width = 0, height = 0;
    PspCompression compression = PspCompression::None;
    int bitDepth = 0;
    std::optional<std::array<QRgb, 256>> palette;
    std::vector<Layer> layers;  // visible raster layers, bottom first
    bool sawLayerBank = false;
};

Rect ReadRect(ByteReader& r) {
    Rect rect;
    rect.left = r.i32le();
    rect.top = r.i32le();
    rect.right = r.i32le();
    rect.bottom = r.i32le();
    return rect;
}

// A reader over a region of the file, and where that region starts in the file.
struct RegionReader {
    RegionReader(ByteSource& file, Region region)
        : slice(file, region.offset, region.length),
          r(slice, kPspError, "psp.block-truncated"),
          base(region.offset) {}
    SliceSource slice;
    ByteReader r;
    std::uint64_t base;
};

// The next block of `r` (which starts at `base` of the file), or nothing at the end of the
// input. Its body is skipped, not read.
std::optional<Block> NextBlock(ByteReader& r, int major, std::uint64_t base) {
    if (r.atEnd()) return std::nullopt;
    if (std::memcmp(r.take(4).data(), "~BK\0", 4) != 0) r.fail("psp.block-marker-missing");
    Block block;
    block.id = r.u16le();
    if (major == 3) block.initialLength = r.u32le();
    const std::uint32_t length = r.u32le();
    block.body = Region{base + r.pos(), length};
    r.skip(length);
    return block;
}

// Seeks to the end of a chunk that began at `start` and declared `length` bytes; a chunk
// shorter than the fields already read from it is a lie.
void EndChunk(ByteReader& r, std::size_t start, std::uint32_t length) {
    if (length < r.pos() - start) r.fail("psp.chunk-length-too-small");
    r.seek(start + length);
}

void ReadImageAttributes(Document& doc, Region body) {
    RegionReader in(*doc.file, body);
    ByteReader& r = in.r;
    const std::size_t start = r.pos();
    const std::uint32_t chunkLength = doc.major > 3 ? r.u32le() : 0;
    doc.width = r.i32le();
    doc.height = r.i32le();
    r.skip(8 + 1);  // resolution and its unit
    const std::uint16_t compression = r.u16le();
    doc.bitDepth = r.u16le();
    r.skip(2 + 4 + 1 + 4 + 4 + 2);  // planes, colours, greyscale, total size, active, layers
    if (doc.major > 3) EndChunk(r, start, chunkLength);
    if (compression > 2) r.fail("psp.compression-unknown");
    doc.compression = static_cast<PspCompression>(compression);
    const int depth = doc.bitDepth;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 48)
        r.fail("psp.depth-unsupported");
    CheckPictureSize(doc.width > 0 ? doc.width : 0, doc.height > 0 ? doc.height : 0, kPspError,
                     "psp.size-out-of-range");
}

void ReadPalette(Document& doc, Region body) {
    RegionReader in(*doc.file, body);
    ByteReader& r = in.r;
    const std::size_t start = r.pos();
    const std::uint32_t chunkLength = doc.major > 3 ? r.u32le() : 0;
    const std::uint32_t count = r.u32le();
    if (doc.major > 3) EndChunk(r, start, chunkLength);
    std::array<QRgb, 256> palette;
    palette.fill(qRgb(0, 0, 0));
    for (std::uint32_t i = 0; i < count && i < palette.size(); ++i) {
        const ByteView e = r.take(4);
        palette[i] = qRgb(e[2], e[1], e[0]);
    }
    doc.palette = palette;
}

Channel ReadChannel(const Document& doc, const Block& block) {
    if (block.id != kChannelBlock) throw PictureError(kPspError, "psp.channel-block-expected");
    RegionReader in(*doc.file, block.body);
    ByteReader& r = in.r;
    const std::size_t start = r.pos();
    const std::uint32_t chunkLength = doc.major > 3 ? r.u32le() : 0;
    const std::uint32_t compressedLength = r.u32le();
    Channel channel;
    channel.uncompressedLength = r.u32le();
    channel.bitmapType = r.u16le();
    channel.channelType = r.u16le();
    if (doc.major > 3)
        EndChunk(r, start, chunkLength);
    else if (block.initialLength > r.pos())
        r.seek(block.initialLength);
    channel.data = Region{in.base + r.pos(), compressedLength};
    r.skip(compressedLength);
    return channel;
}

void ReadLayer(Document& doc, const Block& block) {
    RegionReader in(*doc.file, block.body);
    ByteReader& r = in.r;
    const std::size_t start = r.pos();
    std::uint32_t chunkLength = 0;
    if (doc.major > 3) {
        chunkLength = r.u32le();
        r.skip(r.u16le());  // name
    } else {
        r.skip(256);  // name
    }
    const std::uint8_t type = r.u8();
    r.skip(16);  // the layer's full rectangle; only the saved part has pixels
    Layer layer;
    layer.saved = ReadRect(r);
    layer.opacity = r.u8();
    r.skip(1);  // blend mode: drawn as normal
    const bool visible = (r.u8() & 1) != 0;
    r.skip(1 + 1 + 16 + 16 + 1 + 1 + 1 + 2 + 40);  // masks, links and blend ranges
    std::uint16_t channelCount = 0;
    if (doc.major > 3) {
        EndChunk(r, start, chunkLength);
    } else {
        r.skip(2);  // bitmap count
        channelCount = r.u16le();
        if (block.initialLength > r.pos()) r.seek(block.initialLength);
    }
    // Version 3 knows normal (0) and floating selection (1) layers, all raster; later versions
    // number raster (1) and floating raster selection (2) among vector, adjustment and others.
    const bool raster = doc.major > 3 ? (type == 1 || type == 2) : (type == 0 || type == 1);
    if (!raster || !visible || layer.saved.width() <= 0 || layer.saved.height() <= 0) return;
    if (doc.major > 3) {
        const std::size_t bitmapStart = r.pos();
        const std::uint32_t bitmapChunkLength = r.u32le();
        r.skip(2);  // bitmap count
        channelCount = r.u16le();
        EndChunk(r, bitmapStart, bitmapChunkLength);
    }
    CheckPictureSize(static_cast<std::uint64_t>(layer.saved.width()),
                     static_cast<std::uint64_t>(layer.saved.height()), kPspError,
                     "psp.layer-size-out-of-range");
    for (int i = 0; i < channelCount; ++i) {
        const std::optional<Block> channelBlock = NextBlock(r, doc.major, in.base);
        if (!channelBlock) r.fail("psp.channel-block-missing");
        layer.channels.push_back(ReadChannel(doc, *channelBlock));
    }
    // Drawing costs what the layer's rectangle covers; only channel data, which may expand only
    // so far, earns that work, so a few bytes of empty layers cannot make a canvas's worth each.
    if (layer.channels.empty()) return;
    doc.layers.push_back(std::move(layer));
}

void ReadLayerBank(Document& doc, Region body) {
    if (doc.width == 0)
        throw PictureError(kPspError,
                           "psp.layers-before-attributes");  // layers before the image attributes
    doc.sawLayerBank = true;
    RegionReader in(*doc.file, body);
    ByteReader& r = in.r;
    while (const std::optional<Block> block = NextBlock(r, doc.major, in.base)) {
        if (block->id == kLayerBlock) ReadLayer(doc, *block);
    }
}

Document ReadDocument(ByteSource& file) {
    ByteReader r(file, kPspError, "psp.truncated");
    if (std::memcmp(r.take(32).data(), kSignature, kSignatureBytes) != 0)
        r.fail("psp.signature-unknown");
    Document doc;
    doc.file = &file;
    doc.major = r.u16le();
    r.skip(2);  // minor version
    if (doc.major < 3 || doc.major > 8) r.fail("psp.version-unsupported");
    while (const std::optional<Block> block = NextBlock(r, doc.major, 0)) {
        switch (block->id) {
            case kImageAttributesBlock:
                ReadImageAttributes(doc, block->body);
                break;
            case kColourPaletteBlock:
                ReadPalette(doc, block->body);
                break;
            case kLayerBankBlock:
                ReadLayerBank(doc, block->body);
                break;
            default:
                break;
        }
    }
    if (!doc.sawLayerBank) r.fail("psp.no-layer-bank");
    return doc;
}

// The colours of 1, 4 and 8-bit pictures: their palette, else even grey steps.
std::array<QRgb, 256> IndexColours(const Document& doc) {
    if (doc.palette) return *doc.palette;
    std::array<QRgb, 256> grey;
    grey.fill(qRgb(0, 0, 0));
    if (doc.bitDepth > 8) return grey;
    const int levels = 1 << doc.bitDepth;
    for (int i = 0; i < levels; ++i) {
        const int v = i * 255 / (levels - 1);
        grey[static_cast<std::size_t>(i)] = qRgb(v, v, v);
    }
    return grey;
}

inline int Div255(int x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// One sample of a channel's row: 8 or 16 bits (scaled to 8, rounded) or a packed 1 or 4-bit
// index.
template <int Bits>
inline int SampleAt(const std::uint8_t* row, std::int64_t x) {
    if constexpr (Bits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
    if constexpr (Bits == 4) return (x & 1) ? (row[x >> 1] & 0x0f) : (row[x >> 1] >> 4);
    if constexpr (Bits == 16) return ((row[2 * x] | (row[2 * x + 1] << 8)) * 255 + 32767) / 65535;
    return row[x];
}

struct SourceRows {
    const std::uint8_t* red;
    const std::uint8_t* green;
    const std::uint8_t* blue;
    const std::uint8_t* index;
};

// The opaque colours of `count` layer pixels from `first` on; missing channels read as 0.
template <int Bits>
void IndexedRow(const SourceRows& rows, const std::array<QRgb, 256>& colours, std::int64_t first,
                std::int64_t count, QRgb* out) {
    for (std::int64_t i = 0; i < count; ++i)
        out[i] = rows.index
                     ? colours[static_cast<std::size_t>(SampleAt<Bits>(rows.index, first + i))]
                     : qRgb(0, 0, 0);
}

template <int Bits>
void RgbRow(const SourceRows& rows, std::int64_t first, std::int64_t count, QRgb* out) {
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t x = first + i;
        out[i] = qRgb(rows.red ? SampleAt<Bits>(rows.red, x) : 0,
                      rows.green ? SampleAt<Bits>(rows.green, x) : 0,
                      rows.blue ? SampleAt<Bits>(rows.blue, x) : 0);
    }
}

void SourceRow(int bitDepth, const SourceRows& rows, const std::array<QRgb, 256>& colours,
               std::int64_t first, std::int64_t count, QRgb* out) {
    switch (bitDepth) {
        case 1:
            IndexedRow<1>(rows, colours, first, count, out);
            break;
        case 4:
            IndexedRow<4>(rows, colours, first, count, out);
            break;
        case 8:
            IndexedRow<8>(rows, colours, first, count, out);
            break;
        case 24:
            RgbRow<8>(rows, first, count, out);
            break;
        default:
            RgbRow<16>(rows, first, count, out);
            break;
    }
}

// Draws opaque `source` pixels over premultiplied `out`, each with alpha = mask x opacity.
void BlendRow(const QRgb* source, const std::uint8_t* mask, int opacity, std::int64_t count,
              QRgb* out) {
    if (!mask && opacity == 255) {
        std::memcpy(out, source, static_cast<std::size_t>(count) * sizeof(QRgb));
        return;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        const int alpha = Div255((mask ? mask[i] : 255) * opacity);
        if (alpha == 255) {
            out[i] = source[i];
        } else if (alpha != 0) {
            const QRgb s = source[i];
            const QRgb below = out[i];
            const int keep = 255 - alpha;
            out[i] = qRgba(Div255(qRed(s) * alpha) + Div255(qRed(below) * keep),
                           Div255(qGreen(s) * alpha) + Div255(qGreen(below) * keep),
                           Div255(qBlue(s) * alpha) + Div255(qBlue(below) * keep),
                           alpha + Div255(qAlpha(below) * keep));
        }
    }
}

// One layer's channels, read a row at a time from the layer's top row down.
class LayerRows {
  public:
    LayerRows(const Document& doc, const Layer& layer) : layer_(layer) {
        const std::int64_t w = layer.saved.width();
        const bool indexed = doc.bitDepth <= 8;
        const int colourBits = indexed ? doc.bitDepth : doc.bitDepth / 3;
        const std::size_t colourRowBytes = static_cast<std::size_t>((w * colourBits + 7) / 8);
        for (const Channel& c : layer.channels) {
            std::unique_ptr<PspChannelRows>* slot = nullptr;
            if (c.bitmapType == kTransparencyMask)
                slot = &mask_;
            else if (c.bitmapType == kLayerImage && indexed)
                slot = &index_;
            else if (c.bitmapType == kLayerImage && c.channelType == kRed)
                slot = &red_;
            else if (c.bitmapType == kLayerImage && c.channelType == kGreen)
                slot = &green_;
            else if (c.bitmapType == kLayerImage && c.channelType == kBlue)
                slot = &blue_;
            if (!slot || *slot) continue;
            const std::size_t rowBytes =
                c.bitmapType == kTransparencyMask ? static_cast<std::size_t>(w) : colourRowBytes;
            *slot = std::make_unique<PspChannelRows>(
                *doc.file, c.data.offset, c.data.length, c.uncompressedLength, doc.compression,
                rowBytes, static_cast<std::size_t>(layer.saved.height()), kPspError);
        }
    }

    const Layer& layer() const { return layer_; }

    // The rows of layer row `sy`; rows are asked for in order, rows passed over are decoded
    // and dropped.
    SourceRows rowsAt(std::int64_t sy, const std::uint8_t** mask) {
        while (nextRow_ < sy) {
            for (auto* c : all()) (void)(*c ? (*c)->next() : nullptr);
            ++nextRow_;
        }
        ++nextRow_;
        auto take = [](std::unique_ptr<PspChannelRows>& c) { return c ? c->next() : nullptr; };
        SourceRows rows{take(red_), take(green_), take(blue_), take(index_)};
        *mask = take(mask_);
        return rows;
    }

    // Every channel is decoded to its end, drawn or not, so a broken one fails the picture.
    void finish() {
        for (auto* c : all())
            if (*c) (*c)->finish();
    }

  private:
    std::array<std::unique_ptr<PspChannelRows>*, 5> all() {
        return {&red_, &green_, &blue_, &index_, &mask_};
    }

    const Layer& layer_;
    std::unique_ptr<PspChannelRows> red_, green_, blue_, index_, mask_;
    std::int64_t nextRow_ = 0;
};

// Draws row y of the layer over `out` (premultiplied), which holds the canvas row's pixels from
// column `outX` on.
void DrawLayerRow(LayerRows& rows, const Document& doc, const std::array<QRgb, 256>& colours,
                  std::int64_t y, std::int64_t canvasWidth, QRgb* out, std::int64_t outX,
                  std::vector<QRgb>& source) {
    const Layer& layer = rows.layer();
    if (y < layer.saved.top || y >= layer.saved.bottom) return;
    const std::int64_t x0 = std::max<std::int64_t>(0, layer.saved.left);
    const std::int64_t x1 = std::min<std::int64_t>(canvasWidth, layer.saved.right);
    if (x0 >= x1) return;
    const std::uint8_t* mask = nullptr;
    const SourceRows sourceRows = rows.rowsAt(y - layer.saved.top, &mask);
    const std::int64_t first = x0 - layer.saved.left;
    const std::int64_t count = x1 - x0;
    source.resize(static_cast<std::size_t>(count));
    SourceRow(doc.bitDepth, sourceRows, colours, first, count, source.data());
    BlendRow(source.data(), mask ? mask + first : nullptr, layer.opacity, count, out + (x0 - outX));
}

using Layers = std::span<const Layer>;

// The canvas columns [first, second) that some layer covers in row y; empty when none does.
std::pair<std::int64_t, std::int64_t> CoveredColumns(const Document& doc, Layers layers,
                                                     std::int64_t y) {
    std::int64_t lo = doc.width, hi = 0;
    for (const Layer& layer : layers) {
        if (y < layer.saved.top || y >= layer.saved.bottom) continue;
        lo = std::min<std::int64_t>(lo, std::max<std::int64_t>(0, layer.saved.left));
        hi = std::max<std::int64_t>(hi, std::min<std::int64_t>(doc.width, layer.saved.right));
    }
    return {lo, hi};
}

// The first row after y where a layer starts, or the canvas's end: the rows between an uncovered
// row y and it are uncovered too.
std::int64_t NextLayerTop(const Document& doc, Layers layers, std::int64_t y) {
    std::int64_t next = doc.height;
    for (const Layer& layer : layers)
        if (layer.saved.top > y) next = std::min<std::int64_t>(next, layer.saved.top);
    return next;
}

bool IsOpaqueRow(const QRgb* row, std::int64_t width) {
    for (std::int64_t x = 0; x < width; ++x)
        if (qAlpha(row[x]) != 255) return false;
    return true;
}

// Layers whose decoders are open at once, each with a row per channel and, for compressed
// files, a decompressor (about 45 KB). Real pictures have a few dozen. A file with more is
// merged in groups of this many: at full size one layer at a time when the picture is not
// reduced anyway, else each group at the box's scale and drawn over the groups below, so that
// a small file of many layers over a huge canvas costs the box, not the canvas (up to 1 GiB).
constexpr std::size_t kMaxLayersAtOnce = 64;

// A group of layers merged over transparency, premultiplied, at the box's scale when reducing.
struct Merged {
    QImage image;
    bool opaque = true;
    bool reduced = false;
};

Merged MergeRowByRow(const Document& doc, Layers group, const std::array<QRgb, 256>& colours,
                     QSize fitSize) {
    std::vector<std::unique_ptr<LayerRows>> layers;
    for (const Layer& layer : group) layers.push_back(std::make_unique<LayerRows>(doc, layer));
    RowReducer canvas(static_cast<std::uint64_t>(doc.width), static_cast<std::uint64_t>(doc.height),
                      QImage::Format_ARGB32_Premultiplied, fitSize, kPspError,
                      "psp.merge-too-large");
    std::vector<QRgb> source;
    std::vector<QRgb> segment;
    std::vector<RowReducer::Run> runs;
    bool opaque = true;
    for (std::int64_t y = 0; y < doc.height; ++y) {
        const auto [lo, hi] = CoveredColumns(doc, group, y);
        if (lo == 0 && hi == doc.width) {
            auto* out = reinterpret_cast<QRgb*>(canvas.row());
            std::fill(out, out + doc.width, 0u);
            for (auto& layer : layers)
                DrawLayerRow(*layer, doc, colours, y, doc.width, out, 0, source);
            opaque = opaque && IsOpaqueRow(out, doc.width);
            canvas.commit();
            continue;
        }
        // A row the layers cover only in part goes out as runs over transparency, so a canvas
        // far wider than its layers costs no row of its declared width.
        opaque = false;
        runs.clear();
        if (lo >= hi) {
            // A tall canvas with few layers is mostly transparency: its empty rows go out at
            // once, so a tiny file declaring millions of rows costs no work per row.
            const std::int64_t next = NextLayerTop(doc, group, y);
            canvas.commitRuns(runs, 0, static_cast<std::uint64_t>(next - y));
            y = next - 1;
            continue;
        }
        segment.assign(static_cast<std::size_t>(hi - lo), 0u);
        for (auto& layer : layers)
            DrawLayerRow(*layer, doc, colours, y, doc.width, segment.data(), lo, source);
        for (std::int64_t x = lo; x < hi; ++x) {
            const QRgb c = segment[static_cast<std::size_t>(x - lo)];
            if (!runs.empty() && runs.back().colour == c)
                ++runs.back().count;
            else
                runs.push_back({static_cast<int>(x), 1, c});
        }
        canvas.commitRuns(runs, 0);
    }
    for (auto& layer : layers) layer->finish();
    return {canvas.finish(), opaque, canvas.reducing()};
}

QImage Shown(Merged merged) {
    if (merged.opaque) {
        merged.image.reinterpretAsFormat(QImage::Format_RGB32);
        return merged.image;
    }
    if (merged.reduced) return merged.image;
    return std::move(merged.image).convertToFormat(QImage::Format_ARGB32);  // in place
}

// Each group of layers reduced on its own and drawn over the ones below. Averaging before
// drawing differs from drawing before averaging only where a group's transparency varies within
// one pixel of the box.
QImage MergeGroupsAtBoxScale(const Document& doc, const std::array<QRgb, 256>& colours,
                             QSize fitSize) {
    const Layers all(doc.layers);
    Merged merged = MergeRowByRow(doc, all.first(kMaxLayersAtOnce), colours, fitSize);
    for (std::size_t first = kMaxLayersAtOnce; first < all.size(); first += kMaxLayersAtOnce) {
        const std::size_t count = std::min(kMaxLayersAtOnce, all.size() - first);
        const Merged group = MergeRowByRow(doc, all.subspan(first, count), colours, fitSize);
        QPainter painter(&merged.image);
        painter.drawImage(0, 0, group.image);
        merged.opaque = merged.opaque || group.opaque;
    }
    return Shown(std::move(merged));
}

QImage MergeLayerByLayer(const Document& doc, const std::array<QRgb, 256>& colours, QSize fitSize) {
    QImage canvas =
        NewPicture(static_cast<std::uint64_t>(doc.width), static_cast<std::uint64_t>(doc.height),
                   QImage::Format_ARGB32_Premultiplied, kPspError, "psp.canvas-too-large");
    canvas.fill(Qt::transparent);
    std::vector<QRgb> source;
    bool opaque = true;
    for (const Layer& layer : doc.layers) {
        LayerRows rows(doc, layer);
        for (std::int64_t y = 0; y < doc.height; ++y) {
            auto* out = reinterpret_cast<QRgb*>(canvas.scanLine(static_cast<int>(y)));
            DrawLayerRow(rows, doc, colours, y, doc.width, out, 0, source);
        }
        rows.finish();
    }
    for (int y = 0; y < canvas.height() && opaque; ++y)
        opaque = IsOpaqueRow(reinterpret_cast<const QRgb*>(canvas.constScanLine(y)), doc.width);
    if (opaque) {
        canvas.reinterpretAsFormat(QImage::Format_RGB32);
    } else {
        canvas = std::move(canvas).convertToFormat(QImage::Format_ARGB32);  // in place
    }
    return ReduceToFit(canvas, fitSize);
}

}  // namespace

QImage ReadPsp(const PictureInput& in) {
    // Blocks are read where they lie and channels decoded from the file as their rows are
    // needed, a window of each at a time.
    const Document doc = ReadDocument(*in.source);
    const std::array<QRgb, 256> colours = IndexColours(doc);
    if (doc.layers.size() <= kMaxLayersAtOnce)
        return Shown(MergeRowByRow(doc, doc.layers, colours, in.fitSize));
    const QSize reduced = ReducedSize(static_cast<std::uint64_t>(doc.width),
                                      static_cast<std::uint64_t>(doc.height), in.fitSize);
    if (reduced == QSize(doc.width, doc.height)) return MergeLayerByLayer(doc, colours, in.fitSize);
    return MergeGroupsAtBoxScale(doc, colours, in.fitSize);
}

}  // namespace pw
