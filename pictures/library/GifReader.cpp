// SPDX-License-Identifier: MIT
// GIF over giflib, read from the byte source through giflib's input function: the first frame
// only. giflib walks the records up to the first image descriptor (not DGifSlurp, so the frames
// after the first are never read); the descriptor, its palette and its LZW data are read here,
// because giflib refuses the minimum code sizes above 8 that the format allows (GifLzw). The
// frame is composed into the logical screen row by row through a RowReducer, so only the
// picture at the box's scale is held, however large the screen claims to be.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "pictures/ByteReader.h"
#include "pictures/Readers.h"
#include "pictures/RowReducer.h"
#include "pictures/library/GifLzw.h"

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

void Check(int result) {
    if (result == GIF_ERROR) throw PictureError(kInvalid);
}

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
};

// The image descriptor at `pos` (just after its 0x2C), its local colour table and the LZW
// minimum code size.
Frame ReadFrame(ByteSource& source, std::uint64_t pos) {
    ByteReader r(source, kInvalid);
    r.seek(pos);
    Frame f;
    f.left = r.u16le();
    f.top = r.u16le();
    f.width = r.u16le();
    f.height = r.u16le();
    const std::uint8_t packed = r.u8();
    f.interlaced = (packed & 0x40) != 0;
    if (packed & 0x80) {
        const ByteView colours = r.take(std::size_t{3} << ((packed & 7) + 1));
        f.localColours.assign(colours.begin(), colours.end());
    }
    f.minCodeSize = r.u8();
    if (f.minCodeSize < 1 || f.minCodeSize > GifLzw::kMaxMinCodeSize) r.fail();
    f.data = r.pos();
    f.dataBytes = r.remaining();
    return f;
}

// Pixel indexes reach 2^11 - 1 with the largest code size.
using Palette = std::array<QRgb, 1 << GifLzw::kMaxMinCodeSize>;

// The palette as ARGB: the frame's own, else the file's. Indexes the palette does not cover
// show opaque black.
Palette FramePalette(const GifFileType* gif, const Frame& frame, int transparentIndex) {
    Palette palette;
    palette.fill(qRgb(0, 0, 0));
    if (!frame.localColours.empty()) {
        for (std::size_t i = 0; i < frame.localColours.size() / 3; ++i)
            palette[i] = qRgb(frame.localColours[3 * i], frame.localColours[3 * i + 1],
                              frame.localColours[3 * i + 2]);
    } else if (const ColorMapObject* map = gif->SColorMap; map && map->Colors) {
        const int count = std::clamp(map->ColorCount, 0, 256);
        for (int i = 0; i < count; ++i)
            palette[i] = qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    }
    if (transparentIndex >= 0 && transparentIndex < 256) palette[transparentIndex] = 0;
    return palette;
}

// The frame's rows in picture order. An interlaced frame stores every eighth row first, then
// the rows between in three more passes; holding the frame to put its rows in order would cost
// what the frame claims. Instead each pass gets its own decoder over the same data, which first
// decodes (and drops) the passes before its own, so the rows come in order from four decoders:
// about twice the decoding work of one pass through, and four decoders' tables held.
class FrameRows {
  public:
    FrameRows(ByteSource& source, const Frame& frame) : source_(source), frame_(frame) {}

    bool read(int y, std::uint16_t* out) {
        if (!frame_.interlaced) return decoder(0).read(out, std::size_t(frame_.width));
        const int pass = y % 8 == 0 ? 0 : y % 8 == 4 ? 1 : y % 4 == 2 ? 2 : 3;
        return decoder(pass).read(out, std::size_t(frame_.width));
    }

  private:
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};

    GifLzw& decoder(int pass) {
        if (!decoders_[pass]) {
            decoders_[pass] = std::make_unique<GifLzw>(source_, frame_.data, frame_.minCodeSize);
            std::vector<std::uint16_t> skipped(std::size_t(frame_.width));
            for (int p = 0; p < pass; ++p)
                for (int y = kStart[p]; y < frame_.height; y += kStep[p])
                    if (!decoders_[pass]->read(skipped.data(), skipped.size()))
                        throw PictureError(kInvalid);
        }
        return *decoders_[pass];
    }

    ByteSource& source_;
    const Frame& frame_;
    std::unique_ptr<GifLzw> decoders_[4];
};

// Reads records up to the first image descriptor, keeping the transparent index of the
// graphics control extension that belongs to it.
int SkipToFirstImage(GifFileType* gif) {
    int transparentIndex = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record;
        Check(DGifGetRecordType(gif, &record));
        if (record == IMAGE_DESC_RECORD_TYPE) return transparentIndex;
        if (record == TERMINATE_RECORD_TYPE) throw PictureError(kInvalid);
        if (record != EXTENSION_RECORD_TYPE) throw PictureError(kInvalid);
        int code = 0;
        GifByteType* block = nullptr;
        Check(DGifGetExtension(gif, &code, &block));
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            GraphicsControlBlock control;
            Check(DGifExtensionToGCB(block[0], block + 1, &control));
            transparentIndex = control.TransparentColor;
        }
        while (block) Check(DGifGetExtensionNext(gif, &block));
    }
}

}  // namespace

QImage ReadGif(const PictureInput& in) {
    GifSource source{*in.source, 0};
    int error = 0;
    GifCloser closer{DGifOpen(&source, ReadFromSource, &error)};
    GifFileType* gif = closer.gif;
    if (!gif) throw PictureError(kInvalid);

    const int transparentIndex = SkipToFirstImage(gif);
    // giflib has read exactly up to the descriptor, through ReadFromSource.
    const Frame frame = ReadFrame(*in.source, source.pos);
    if (frame.width <= 0 || frame.height <= 0) throw PictureError(kInvalid);
    // A code of at least 2 bits gives at most 4096 pixels, so data too short for the frame
    // would fail anyway: fail before the picture is allocated, not after.
    if (std::uint64_t(frame.width) * frame.height > kMaxPixelsPerDataByte * frame.dataBytes)
        throw PictureError(kInvalid);

    // The frame sits on the logical screen at its offset. Encoders that write a screen smaller
    // than the frame exist, so the screen grows to hold the frame. What the frame does not cover
    // is transparent (not the background colour), as web browsers show it.
    const std::uint64_t canvasWidth = std::max<std::uint64_t>(
        gif->SWidth > 0 ? gif->SWidth : 0, std::uint64_t(frame.left) + frame.width);
    const std::uint64_t canvasHeight = std::max<std::uint64_t>(
        gif->SHeight > 0 ? gif->SHeight : 0, std::uint64_t(frame.top) + frame.height);
    CheckPictureSize(canvasWidth, canvasHeight, kTooLarge);
    const bool coversCanvas = frame.left == 0 && frame.top == 0 &&
                              std::uint64_t(frame.width) == canvasWidth &&
                              std::uint64_t(frame.height) == canvasHeight;
    const bool transparent = transparentIndex != NO_TRANSPARENT_COLOR || !coversCanvas;
    RowReducer canvas(canvasWidth, canvasHeight,
                      transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32, in.fitSize,
                      kTooLarge);

    const Palette palette = FramePalette(gif, frame, transparentIndex);
    FrameRows rows(*in.source, frame);
    std::vector<std::uint16_t> line(static_cast<std::size_t>(frame.width));
    std::vector<RowReducer::Run> runs;
    canvas.commitRuns({}, 0, std::uint64_t(frame.top));
    for (int y = 0; y < frame.height; ++y) {
        if (!rows.read(y, line.data())) throw PictureError(kInvalid);
        if (coversCanvas) {
            auto* out = reinterpret_cast<QRgb*>(canvas.row());
            for (int x = 0; x < frame.width; ++x) out[x] = palette[line[x]];
            canvas.commit();
            continue;
        }
        // Beside the frame the row is transparent; the frame's pixels go in as runs, so a narrow
        // frame on a wide screen costs the frame's width.
        runs.clear();
        for (int x = 0; x < frame.width; ++x) {
            const QRgb colour = palette[line[x]];
            if (!runs.empty() && runs.back().colour == colour)
                ++runs.back().count;
            else
                runs.push_back({frame.left + x, 1, colour});
        }
        canvas.commitRuns(runs, 0);
    }
    return canvas.finish();
}

}  // namespace pw
