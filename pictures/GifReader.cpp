// GIF over giflib, read from memory: the first frame only. The records are walked one by one
// (not DGifSlurp), so the frames after the first are never read and never allocated.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "pictures/Readers.h"

namespace pw {
namespace {

const char* const kInvalid = "GIF image is not valid";
const char* const kTooLarge = "GIF image is too large";

struct GifSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

// A short count makes giflib fail the read, which is what a truncated file must do.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (length <= 0) return 0;
    const std::size_t n = std::min(static_cast<std::size_t>(length), source->size - source->pos);
    if (n == 0) return 0;
    std::memcpy(out, source->data + source->pos, n);
    source->pos += n;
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

// The palette as ARGB: the frame's own, else the file's. Indexes the palette does not cover
// show opaque black.
std::array<QRgb, 256> FramePalette(const GifFileType* gif, int transparentIndex) {
    std::array<QRgb, 256> palette;
    palette.fill(qRgb(0, 0, 0));
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (map && map->Colors) {
        const int count = std::clamp(map->ColorCount, 0, 256);
        for (int i = 0; i < count; ++i)
            palette[i] = qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    }
    if (transparentIndex >= 0 && transparentIndex < 256) palette[transparentIndex] = 0;
    return palette;
}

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
    GifSource source{in.bytes.data(), in.bytes.size(), 0};
    int error = 0;
    GifCloser closer{DGifOpen(&source, ReadFromMemory, &error)};
    GifFileType* gif = closer.gif;
    if (!gif) throw PictureError(kInvalid);

    const int transparentIndex = SkipToFirstImage(gif);
    Check(DGifGetImageDesc(gif));
    const GifImageDesc& frame = gif->Image;
    if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0)
        throw PictureError(kInvalid);

    // The frame sits on the logical screen at its offset. Encoders that write a screen smaller
    // than the frame exist, so the screen grows to hold the frame. What the frame does not cover
    // is transparent (not the background colour), as web browsers show it.
    const std::uint64_t canvasWidth = std::max<std::uint64_t>(
        gif->SWidth > 0 ? gif->SWidth : 0, std::uint64_t(frame.Left) + frame.Width);
    const std::uint64_t canvasHeight = std::max<std::uint64_t>(
        gif->SHeight > 0 ? gif->SHeight : 0, std::uint64_t(frame.Top) + frame.Height);
    CheckPictureSize(canvasWidth, canvasHeight, kTooLarge);
    const bool coversCanvas = frame.Left == 0 && frame.Top == 0 &&
                              std::uint64_t(frame.Width) == canvasWidth &&
                              std::uint64_t(frame.Height) == canvasHeight;
    const bool transparent = transparentIndex != NO_TRANSPARENT_COLOR || !coversCanvas;
    QImage image =
        NewPicture(canvasWidth, canvasHeight,
                   transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32, kTooLarge);
    if (!coversCanvas) image.fill(0);

    const std::array<QRgb, 256> palette = FramePalette(gif, transparentIndex);
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    auto decodeRow = [&](int y) {
        Check(DGifGetLine(gif, line.data(), frame.Width));
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(frame.Top + y)) + frame.Left;
        for (int x = 0; x < frame.Width; ++x) out[x] = palette[line[x]];
    };
    if (frame.Interlace) {
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < frame.Height; y += kStep[pass]) decodeRow(y);
    } else {
        for (int y = 0; y < frame.Height; ++y) decodeRow(y);
    }
    return image;
}

}  // namespace pw
