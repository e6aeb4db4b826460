// SPDX-License-Identifier: MIT
// GIF over giflib, read from the byte source through giflib's input function: the picture the file
// shows first. Images without a delay between them appear together (the model of GIF89a: a delay,
// or the end, is what makes a frame), so every image up to the first one with a delay is composed
// onto the logical screen, each clipped to it; the images after are never read. giflib walks the
// records (not DGifSlurp); each image's descriptor, palette and LZW data are read here, because
// giflib refuses the minimum code sizes above 8 that the format allows (GifLzw). The screen is
// composed row by row through a RowReducer, each image decoded as its rows come, so only the
// picture at the box's scale and a row of each image are held, however large the screen claims to
// be. An interlaced image that is the only one to show is decoded once, its rows going where they
// land as they come (GifInterlacedPicture).
//
// The file is read once, front to back: a first image without a delay is composed before the
// file is looked at past it, since most such files have no other image. Only when another image
// follows is the picture composed again, with the images found by walking their data's blocks.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "pictures/kit/ByteReader.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/library/GifInterlacedPicture.h"
#include "pictures/library/GifLzw.h"
#include "pictures/library/LibraryReaders.h"
#include "pictures/library/NamedRefusal.h"

namespace pw {
namespace {

const char* const kInvalid = "GIF image is not valid";
const char* const kTooLarge = "GIF image is too large";

struct GifSource {
    ByteSource& source;
    std::uint64_t pos;
};

// A short count makes giflib fail the read, which is what a truncated file must do.
int ReadFromSource(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<GifSource*>(gif->UserData);
    if (length <= 0) return 0;
    const std::size_t n = in->source.read(in->pos, out, static_cast<std::size_t>(length));
    in->pos += n;
    return static_cast<int>(n);
}

struct GifCloser {
    GifFileType* gif;
    ~GifCloser() {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
};

constexpr std::uint64_t kMaxPixelsPerDataByte = 4096 * 8 / 2;

struct Frame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    std::vector<std::uint8_t> localColours;  // R, G, B triples; empty without a local table
    int minCodeSize = 0;
    std::uint64_t data = 0;       // where the first sub-block starts
    std::uint64_t dataBytes = 0;  // from there to the end of the file
    bool cutShort = false;        // an image of no size whose descriptor the file cuts short
};

// The image descriptor at `pos` (just after its 0x2C), its local colour table and the LZW
// minimum code size. An image of no width or height shows nothing, so a file that ends inside
// the rest of its descriptor or its colour table has lost nothing that shows: it ends there.
Frame ReadFrame(ByteSource& source, std::uint64_t pos) {
    ByteReader r(source, kInvalid);
    r.seek(pos);
    Frame f;
    Named("gif.descriptor-cut-short", [&] {
        f.left = r.u16le();
        f.top = r.u16le();
        f.width = r.u16le();
    });
    try {
        f.height = r.u16le();
        const std::uint8_t packed = r.u8();
        f.interlaced = (packed & 0x40) != 0;
        if (packed & 0x80) {
            const ByteView colours = r.take(std::size_t{3} << ((packed & 7) + 1));
            f.localColours.assign(colours.begin(), colours.end());
        }
        f.minCodeSize = r.u8();
    } catch (const PictureError&) {
        if (f.width != 0 && f.height != 0) throw PictureError(kInvalid, "gif.descriptor-cut-short");
        f.width = f.height = 0;
        f.cutShort = true;
        return f;
    }
    if (f.minCodeSize < 1 || f.minCodeSize > GifLzw::kMaxMinCodeSize)
        throw PictureError(kInvalid, "gif.min-code-size-invalid");
    f.data = r.pos();
    f.dataBytes = r.remaining();
    return f;
}

// The offset just past the frame's data, read block by block without decoding it.
std::uint64_t DataEnd(ByteSource& source, const Frame& frame) {
    return std::make_unique<GifLzw>(source, frame.data, frame.minCodeSize)->skipToEnd();
}

// The palette as ARGB, one colour for every index the frame's code size gives: the frame's own,
// else the file's. Indexes the palette does not cover show opaque black.
using Palette = std::vector<QRgb>;

Palette FramePalette(const GifFileType* gif, const Frame& frame) {
    Palette palette(std::size_t{1} << frame.minCodeSize, qRgb(0, 0, 0));
    if (!frame.localColours.empty()) {
        const std::size_t count = std::min(palette.size(), frame.localColours.size() / 3);
        for (std::size_t i = 0; i < count; ++i)
            palette[i] = qRgb(frame.localColours[3 * i], frame.localColours[3 * i + 1],
                              frame.localColours[3 * i + 2]);
    } else if (const ColorMapObject* map = gif->SColorMap; map && map->Colors) {
        const int count = std::min(std::clamp(map->ColorCount, 0, 256), int(palette.size()));
        for (int i = 0; i < count; ++i)
            palette[std::size_t(i)] =
                qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    }
    return palette;
}

constexpr int kPassStart[] = {0, 4, 2, 1};
constexpr int kPassStep[] = {8, 8, 4, 2};

// The frame's rows in picture order, for images composed with others. An interlaced frame stores
// every eighth row first, then the rows between in three more passes; holding the frame to put
// its rows in order would cost what the frame claims. Instead each pass gets its own decoder over
// the same data, which first decodes (and drops) the passes before its own, so the rows come in
// order from four decoders: about twice the decoding work of one pass through, and four
// decoders' tables held. (An interlaced image shown alone is decoded once, see ReadInterlaced.)
class FrameRows {
  public:
    FrameRows(ByteSource& source, const Frame& frame) : source_(source), frame_(frame) {}

    bool read(int y, std::uint16_t* out) {
        if (!frame_.interlaced) return decoder(0).read(out, std::size_t(frame_.width));
        // Every eighth row first, then the rows between in three more passes.
        const int pass = y % 8 == 0 ? 0 : y % 8 == 4 ? 1 : y % 4 == 2 ? 2 : 3;
        return decoder(pass).read(out, std::size_t(frame_.width));
    }

    // Why the last read failed.
    const char* failure() const { return last_ ? last_->failure() : ""; }

    // The offset just past the frame's data, read on from the decoder that got furthest.
    std::uint64_t dataEnd() {
        for (int pass = 3; pass >= 0; --pass)
            if (decoders_[pass]) return decoders_[pass]->skipToEnd();
        return DataEnd(source_, frame_);
    }

  private:
    GifLzw& decoder(int pass) {
        if (!decoders_[pass]) {
            decoders_[pass] = std::make_unique<GifLzw>(source_, frame_.data, frame_.minCodeSize);
            last_ = decoders_[pass].get();
            std::vector<std::uint16_t> skipped(std::size_t(frame_.width));
            for (int p = 0; p < pass; ++p)
                for (int y = kPassStart[p]; y < frame_.height; y += kPassStep[p]) {
                    CheckDecodeCancel();
                    if (!decoders_[pass]->read(skipped.data(), skipped.size()))
                        throw PictureError(kInvalid, decoders_[pass]->failure());
                }
        }
        last_ = decoders_[pass].get();
        return *decoders_[pass];
    }

    ByteSource& source_;
    const Frame& frame_;
    std::unique_ptr<GifLzw> decoders_[4];
    const GifLzw* last_ = nullptr;  // the decoder read last
};

// GIF89a's disposal methods: what becomes of an image's area before the next image is drawn.
constexpr int kRestoreBackground = 2;  // cleared (shown transparent, as browsers do)
constexpr int kRestorePrevious = 3;    // back to what it was before the image

// One image of the composed picture, with its graphics control and its place on the screen.
struct Layer {
    Frame frame;
    int transparentIndex = NO_TRANSPARENT_COLOR;
    int disposal = 0;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // the screen columns and rows it covers, clipped
    bool visible() const { return x0 < x1 && y0 < y1; }
    // Decoders it needs while its rows are read: an interlaced image has one per pass.
    int decoders() const { return frame.interlaced ? 4 : 1; }
    // What it holds while its rows are read: its decoders, its two palettes, its row of indexes
    // and, when it restores what lay under it, that row too.
    std::uint64_t liveBytes() const;
};

// The images of the first picture and the graphics control before each. A record that cannot
// be read after an image ends the picture there, as the end of the file does: a file cut after
// its first images still shows them. Before the first image it is an error.
struct Scan {
    std::vector<Layer> layers;
    // The scan stopped at the first image, which has no delay, without reading past its data:
    // whether more images follow is known only once that data has been read.
    bool open = false;
};

constexpr std::size_t kMaxLayers = 4096;

// giflib's own refusals (a record it cannot read) share one reason.
void Check(int result) {
    if (result == GIF_ERROR) throw PictureError(kInvalid, "gif.giflib-error");
}

// Adds the images from source.pos on to `scan`. With `firstOpen`, a first image without a delay
// leaves the scan open after it.
void ScanImages(GifFileType* gif, GifSource& source, Scan& scan, bool firstOpen) {
    scan.open = false;
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    try {
        for (;;) {
            GifRecordType record;
            Check(DGifGetRecordType(gif, &record));
            if (record == TERMINATE_RECORD_TYPE) return;
            if (record == IMAGE_DESC_RECORD_TYPE) {
                // giflib has read exactly up to the descriptor, through ReadFromSource; the
                // image is read here and giflib goes on after its data.
                Layer layer;
                layer.frame = ReadFrame(source.source, source.pos);
                layer.transparentIndex = control.TransparentColor;
                layer.disposal = control.DisposalMode;
                scan.layers.push_back(layer);
                if (layer.frame.cutShort || control.DelayTime > 0 ||
                    scan.layers.size() == kMaxLayers)
                    return;
                if (firstOpen && scan.layers.size() == 1) {
                    scan.open = true;
                    return;
                }
                source.pos = DataEnd(source.source, layer.frame);
                control = GraphicsControlBlock{};
                control.TransparentColor = NO_TRANSPARENT_COLOR;
                continue;
            }
            if (record != EXTENSION_RECORD_TYPE)
                throw PictureError(kInvalid, "gif.record-type-unknown");
            int code = 0;
            GifByteType* block = nullptr;
            Check(DGifGetExtension(gif, &code, &block));
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                Check(DGifExtensionToGCB(block[0], block + 1, &control));
            while (block) Check(DGifGetExtensionNext(gif, &block));
        }
    } catch (const PictureError&) {
        if (scan.layers.empty()) throw;
    }
}

// Each image's pixels and its decoders, held only while the rows being composed cross it.
struct LiveLayer {
    LiveLayer(const Layer& l, const GifFileType* gif, ByteSource& source)
        : layer(l),
          palette(FramePalette(gif, l.frame)),
          shown(palette),
          rows(source, l.frame),
          line(std::size_t(l.frame.width)) {
        if (l.transparentIndex >= 0 && l.transparentIndex < int(shown.size()))
            shown[std::size_t(l.transparentIndex)] = 0;
    }
    const Layer& layer;
    Palette palette;
    Palette shown;  // the transparent index as a transparent colour, for a row of its own
    FrameRows rows;
    std::vector<std::uint16_t> line;
    std::vector<QRgb> saved;  // what lay under it, for kRestorePrevious
    int y = 0;                // its next row
    bool ended = false;       // its data ended before its last row shown
};

// False when the layer's data ends or breaks before its next row.
bool ReadRow(LiveLayer& l) {
    try {
        return l.rows.read(l.y++, l.line.data());
    } catch (const PictureError&) {
        return false;  // an interlaced pass that ends before the rows it must skip
    }
}

// Decoders held at once, at most, and the memory of the images held at once: a decoder is
// about 37 KB and an image's palettes at most 16 KB (2 KB at 8 bits), so 1024 narrow images cost
// about 40 MB; wide ones reach the byte cap first. A file whose images overlap deeper than either
// shows the images before the one that would cross it.
constexpr int kMaxLiveDecoders = 1024;
constexpr std::uint64_t kMaxLiveBytes = std::uint64_t{48} << 20;

std::uint64_t Layer::liveBytes() const {
    const std::uint64_t width = std::uint64_t(frame.width);
    return decoders() * GifLzw::heldBytes() + (2 * sizeof(QRgb) << frame.minCodeSize) +
           width * sizeof(std::uint16_t) +
           (disposal == kRestorePrevious ? width * sizeof(QRgb) : 0);
}

// Whether the first `count` visible layers stay within both caps on every screen row.
bool LiveLayersFit(const std::vector<const Layer*>& layers, std::size_t count) {
    struct Event {
        int row;
        int decoders;
        std::int64_t bytes;
        bool operator<(const Event& o) const {
            return row < o.row || (row == o.row && decoders < o.decoders);
        }
    };
    std::vector<Event> events;
    for (std::size_t i = 0; i < count; ++i) {
        const auto bytes = static_cast<std::int64_t>(layers[i]->liveBytes());
        events.push_back({layers[i]->y0, layers[i]->decoders(), bytes});
        events.push_back({layers[i]->y1, -layers[i]->decoders(), -bytes});
    }
    std::sort(events.begin(), events.end());  // at equal rows the ends come first
    int decoders = 0;
    std::int64_t bytes = 0;
    for (const Event& e : events) {
        decoders += e.decoders;
        bytes += e.bytes;
        if (decoders > kMaxLiveDecoders || bytes > static_cast<std::int64_t>(kMaxLiveBytes))
            return false;
    }
    return true;
}

// The one image that shows, interlaced: decoded once, in the order of its passes, each row put
// where it lands. The rows below the screen are decoded only as far as a later pass needs.
QImage ReadInterlaced(const GifFileType* gif, const PictureInput& in, const Layer& layer,
                      bool dispose, bool opaque, int width, int height, std::uint64_t* end) {
    const Frame& f = layer.frame;
    GifInterlacedPicture picture = Named("gif.out-of-memory", [&] {
        return GifInterlacedPicture(width, height, opaque, in.fitSize, kTooLarge);
    });
    const auto decoder = std::make_unique<GifLzw>(*in.source, f.data, f.minCodeSize);
    Palette shown = FramePalette(gif, f);
    if (layer.transparentIndex >= 0 && layer.transparentIndex < int(shown.size()))
        shown[std::size_t(layer.transparentIndex)] = 0;
    std::vector<std::uint16_t> indexes(std::size_t(f.width));
    std::vector<QRgb> row(static_cast<std::size_t>(width));
    // The last pass with a row that shows: its rows past the screen need not be decoded.
    int lastPass = 0;
    for (int pass = 1; pass < 4; ++pass)
        if (kPassStart[pass] < f.height && f.top + kPassStart[pass] < layer.y1) lastPass = pass;
    for (int pass = 0; pass <= lastPass; ++pass) {
        for (int y = kPassStart[pass]; y < f.height; y += kPassStep[pass]) {
            const bool below = f.top + y >= layer.y1;
            if (below && pass == lastPass) break;
            CheckDecodeCancel();
            if (!decoder->read(indexes.data(), indexes.size()))
                throw PictureError(kInvalid, decoder->failure());
            if (dispose || below) continue;
            const std::uint16_t* from = indexes.data();
            for (int x = layer.x0; x < layer.x1; ++x) row[std::size_t(x)] = shown[from[x - f.left]];
            picture.addRow(f.top + y, row.data(), layer.x0, layer.x1);
        }
    }
    if (end) *end = decoder->skipToEnd();
    return picture.finish();
}

// The images that show, in drawing order, each clipped to the screen, and whether images that
// show were left out for the caps.
struct Shown {
    std::vector<const Layer*> layers;
    bool leftOut = false;
};

// The most pixels decoded for one picture, over all the images that show (an interlaced one
// counted twice, see below).
constexpr std::uint64_t kMaxDecodedPixels = 2 * kMaxPixels;

// Clips each image to the screen and keeps those that show within the caps: every row an image
// shows is decoded at the image's full width, and the images crossing any row must fit the live
// caps. Images past the caps are left out; the first alone over them is an error.
Shown ChooseShown(std::vector<Layer>& layers, int width, int height) {
    Shown shown;
    std::vector<const Layer*>& visible = shown.layers;
    std::uint64_t work = 0;
    for (Layer& layer : layers) {
        const Frame& f = layer.frame;
        layer.x0 = std::min(f.left, width);
        layer.x1 = int(std::min<std::uint64_t>(std::uint64_t(f.left) + f.width, width));
        layer.y0 = std::min(f.top, height);
        layer.y1 = int(std::min<std::uint64_t>(std::uint64_t(f.top) + f.height, height));
        if (!layer.visible()) continue;
        // A code of at least 2 bits gives at most 4096 pixels, so data too short for the first
        // image's rows would fail anyway: fail before the picture is allocated, not after. A
        // later image shows what its data holds.
        const std::uint64_t pixels = std::uint64_t(f.width) * (layer.y1 - layer.y0);
        if (visible.empty() && pixels > kMaxPixelsPerDataByte * f.dataBytes)
            throw PictureError(kInvalid, "gif.data-too-short-for-image");
        // An interlaced image's later passes are reached by decoding the earlier ones over its
        // whole height, whatever part of it shows: about twice the image in all.
        work += f.interlaced ? 2 * std::uint64_t(f.width) * f.height : pixels;
        if (work > kMaxDecodedPixels) {
            if (visible.empty()) throw PictureError(kTooLarge, "gif.image-work-too-large");
            shown.leftOut = true;
            break;
        }
        visible.push_back(&layer);
    }
    if (!LiveLayersFit(visible, visible.size())) {
        std::size_t fits = 1, over = visible.size();  // the first `fits` fit, `over` do not
        while (over - fits > 1) {
            const std::size_t middle = fits + (over - fits) / 2;
            (LiveLayersFit(visible, middle) ? fits : over) = middle;
        }
        visible.resize(fits);
        shown.leftOut = true;
    }
    return shown;
}

// The rows of the screen, composed one at a time: each image that crosses the row draws its row
// over the ones before it, then is disposed of as the next image requires (the last image
// stays). Only the images crossing the row are held (LiveLayer).
class Composer {
  public:
    // With `end`, the first layer is open: *end is set to the offset just past its data.
    Composer(const GifFileType* gif, const PictureInput& in, const std::vector<Layer>& layers,
             const Shown& shown, int width, int height, std::uint64_t* end)
        : gif_(gif),
          in_(in),
          shown_(shown),
          width_(width),
          height_(height),
          // The last image is not disposed of; an image that shows nothing can be the last,
          // and then those before it are. Where images were left out, the picture ends with
          // the last kept.
          last_(shown.layers.empty() ? nullptr
                : shown.leftOut      ? shown.layers.back()
                                     : &layers.back()),
          opaque_(isOpaque(layers)),
          open_(end ? &layers.front() : nullptr),
          end_(end) {}

    QImage compose() {
        if (shown_.layers.size() == 1 && shown_.layers.front()->frame.interlaced) {
            const Layer& layer = *shown_.layers.front();
            return ReadInterlaced(gif_, in_, layer, disposed(layer), opaque_, width_, height_,
                                  end_);
        }
        RowReducer canvas = Named("gif.out-of-memory", [&] {
            return RowReducer(std::uint64_t(width_), std::uint64_t(height_),
                              opaque_ ? QImage::Format_RGB32 : QImage::Format_ARGB32, in_.fitSize,
                              kTooLarge);
        });
        byTop_ = shown_.layers;
        std::stable_sort(byTop_.begin(), byTop_.end(),
                         [](const Layer* a, const Layer* b) { return a->y0 < b->y0; });
        line_.assign(std::size_t(width_), 0);
        int emptyRows = 0;
        for (int y = 0; y < height_; ++y) {
            updateLive(y);
            if (live_.empty()) {
                ++emptyRows;
                continue;
            }
            if (emptyRows > 0) canvas.commitRuns({}, 0, std::uint64_t(emptyRows));
            emptyRows = 0;
            if (!commitWholeRow(canvas)) commitRow(canvas);
        }
        if (emptyRows > 0) canvas.commitRuns({}, 0, std::uint64_t(emptyRows));
        for (const auto& l : live_) retire(*l);
        if (open_ && !openEnded_) *end_ = DataEnd(*in_.source, open_->frame);
        return canvas.finish();
    }

  private:
    bool disposed(const Layer& layer) const {
        return &layer != last_ &&
               (layer.disposal == kRestoreBackground || layer.disposal == kRestorePrevious);
    }

    // Opaque only when the first image covers the screen without transparency and nothing
    // clears an area before the last image is drawn.
    bool isOpaque(const std::vector<Layer>& layers) const {
        if (shown_.layers.empty() || shown_.layers.front() != &layers.front()) return false;
        const Layer& first = *shown_.layers.front();
        if (first.x0 != 0 || first.y0 != 0 || first.x1 != width_ || first.y1 != height_ ||
            first.transparentIndex != NO_TRANSPARENT_COLOR)
            return false;
        return std::none_of(shown_.layers.begin(), shown_.layers.end(),
                            [this](const Layer* layer) { return disposed(*layer); });
    }

    // The open layer's data is read on to its end when its last row has been read.
    void retire(LiveLayer& l) {
        if (&l.layer != open_) return;
        *end_ = l.rows.dataEnd();
        openEnded_ = true;
    }

    // Drops the images that ended above row y and takes up those that start on it.
    void updateLive(int y) {
        std::erase_if(live_, [&](const auto& l) {
            if (l->layer.y1 > y) return false;
            retire(*l);
            return true;
        });
        bool started = false;
        for (; nextToStart_ < byTop_.size() && byTop_[nextToStart_]->y0 <= y; ++nextToStart_) {
            live_.push_back(std::make_unique<LiveLayer>(*byTop_[nextToStart_], gif_, *in_.source));
            started = true;
        }
        // The layers sit in one vector in drawing order, so their addresses give it.
        if (started)
            std::sort(live_.begin(), live_.end(),
                      [](const auto& a, const auto& b) { return &a->layer < &b->layer; });
    }

    // Reads the layer's next row. The first image must be whole; a later one whose data ends
    // early (a file cut short, as downloads are) shows the rows it has, as browsers show it.
    void readRow(LiveLayer& l) const {
        if (l.ended || ReadRow(l)) return;
        if (&l.layer == shown_.layers.front()) throw PictureError(kInvalid, l.rows.failure());
        l.ended = true;
    }

    // The common row: one image across the whole screen, which nothing clears afterwards, goes
    // straight into the picture. False when the row is not such a row.
    bool commitWholeRow(RowReducer& canvas) {
        if (live_.size() != 1) return false;
        LiveLayer& l = *live_.front();
        const Layer& layer = l.layer;
        if (layer.x0 != 0 || layer.x1 != width_ || disposed(layer)) return false;
        readRow(l);
        auto* out = reinterpret_cast<QRgb*>(canvas.row());
        if (l.ended) {
            std::fill(out, out + width_, 0);
        } else {
            const std::uint16_t* indexes = l.line.data();
            const QRgb* colours = l.shown.data();
            for (int x = 0; x < width_; ++x) out[x] = colours[indexes[x]];
        }
        canvas.commit();
        return true;
    }

    // Any other row: the images crossing it are drawn in order into line_.
    void commitRow(RowReducer& canvas) {
        int left = width_, right = 0;
        for (const auto& l : live_) {
            left = std::min(left, l->layer.x0);
            right = std::max(right, l->layer.x1);
        }
        std::fill(line_.begin() + left, line_.begin() + right, 0);
        for (const auto& live : live_) drawRow(*live);
        if (left == 0 && right == width_) {
            std::memcpy(canvas.row(), line_.data(), line_.size() * sizeof(QRgb));
            canvas.commit();
            return;
        }
        // Beside the images the row is transparent; their pixels go in as runs, so a narrow
        // image on a wide screen costs the image's width.
        runs_.clear();
        for (int x = left; x < right; ++x) {
            if (!runs_.empty() && runs_.back().colour == line_[x])
                ++runs_.back().count;
            else
                runs_.push_back({x, 1, line_[x]});
        }
        canvas.commitRuns(runs_, 0);
    }

    // Draws the layer's next row over line_, and disposes of it there when it must be.
    void drawRow(LiveLayer& l) {
        const Layer& layer = l.layer;
        readRow(l);
        if (l.ended) return;
        const bool dispose = disposed(layer);
        if (dispose && layer.disposal == kRestorePrevious)
            l.saved.assign(line_.begin() + layer.x0, line_.begin() + layer.x1);
        const std::uint16_t* indexes = l.line.data();
        for (int x = layer.x0; x < layer.x1; ++x) {
            const std::uint16_t index = indexes[x - layer.frame.left];
            if (index != layer.transparentIndex) line_[x] = l.palette[index];
        }
        if (!dispose) return;
        if (layer.disposal == kRestoreBackground)
            std::fill(line_.begin() + layer.x0, line_.begin() + layer.x1, 0);
        else if (layer.disposal == kRestorePrevious)
            std::copy(l.saved.begin(), l.saved.end(), line_.begin() + layer.x0);
    }

    const GifFileType* gif_;
    const PictureInput& in_;
    const Shown& shown_;
    const int width_;
    const int height_;
    const Layer* const last_;
    const bool opaque_;
    const Layer* const open_;
    std::uint64_t* const end_;
    bool openEnded_ = false;
    std::vector<const Layer*> byTop_;               // the shown layers by their first row
    std::size_t nextToStart_ = 0;                   // in byTop_
    std::vector<std::unique_ptr<LiveLayer>> live_;  // in drawing order
    std::vector<QRgb> line_;
    std::vector<RowReducer::Run> runs_;
};

// The screen with `layers` composed on it. With `end`, the scan is open after the one layer,
// and *end is set to the offset just past that layer's data.
QImage Compose(const GifFileType* gif, const PictureInput& in, std::vector<Layer>& layers,
               int width, int height, std::uint64_t* end) {
    const Shown shown = ChooseShown(layers, width, height);
    return Composer(gif, in, layers, shown, width, height, end).compose();
}

}  // namespace

QImage ReadGif(const PictureInput& in) {
    GifSource source{*in.source, 0};
    int error = 0;
    GifCloser closer{DGifOpen(&source, ReadFromSource, &error)};
    GifFileType* gif = closer.gif;
    if (!gif) throw PictureError(kInvalid, "gif.not-a-gif");

    Scan scan;
    ScanImages(gif, source, scan, true);

    // What lies outside the logical screen is not shown. A screen of no size says nothing, so
    // the first image gives it; with no image either there is nothing to show.
    std::uint64_t screenWidth = gif->SWidth > 0 ? gif->SWidth : 0;
    std::uint64_t screenHeight = gif->SHeight > 0 ? gif->SHeight : 0;
    if ((screenWidth == 0 || screenHeight == 0) && !scan.layers.empty()) {
        const Frame& first = scan.layers.front().frame;
        screenWidth = std::uint64_t(first.left) + first.width;
        screenHeight = std::uint64_t(first.top) + first.height;
    }
    if (screenWidth == 0 || screenHeight == 0) throw PictureError(kInvalid, "gif.screen-empty");
    Named("gif.screen-too-large", [&] { CheckPictureSize(screenWidth, screenHeight, kTooLarge); });
    const int width = int(screenWidth);
    const int height = int(screenHeight);

    if (!scan.open) return Compose(gif, in, scan.layers, width, height, nullptr);
    std::uint64_t end = 0;
    QImage picture = Compose(gif, in, scan.layers, width, height, &end);
    // Past the first image's data: when no other image follows, as in most files, the picture
    // is done; else it is composed again with the images that follow.
    source.pos = end;
    const std::size_t known = scan.layers.size();
    ScanImages(gif, source, scan, false);
    if (scan.layers.size() == known) return picture;
    picture = QImage();
    return Compose(gif, in, scan.layers, width, height, nullptr);
}

}  // namespace pw
