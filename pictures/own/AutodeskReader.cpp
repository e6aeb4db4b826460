// SPDX-License-Identifier: MIT
// Autodesk Animator still pictures (.pic, .cel), all little-endian 8-bit palette pictures:
// - the original Animator's: a 32-byte header starting 0x9119, a 768-byte palette of 6-bit
//   components, then the pixels;
// - Animator Pro's: a 64-byte header with 0x9500 at offset 4, then blocks, each a 32-bit size
//   (header included) and a 16-bit type: 0 is the palette (a version word and 768 bytes of
//   8-bit components), 1 the pixels, 2 a one-bit mask (only used by mask files, ignored);
// - Animator Pro's cels, which are one-frame flics (AutodeskFlic.cpp).
// Pixels run one byte each, left to right, top to bottom.

#include "pictures/kit/ByteReader.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/own/AutodeskFlic.h"
#include "pictures/own/OwnReaders.h"

namespace pw {
namespace {

const char* const kInvalid = "Autodesk image is not valid";

constexpr std::uint16_t kAnimatorMagic = 0x9119;
constexpr std::uint16_t kAnimatorProMagic = 0x9500;
constexpr std::size_t kAnimatorHeaderSize = 32;
constexpr std::size_t kAnimatorProHeaderSize = 64;
constexpr std::uint16_t kPaletteBlock = 0;
constexpr std::uint16_t kPixelBlock = 1;
constexpr std::size_t kBlockHeaderSize = 6;
constexpr std::uint64_t kMaxReadBytes = std::uint64_t{32} << 20;

QImage MakePicture(std::size_t width, std::size_t height, ByteView pixels,
                   const QVector<QRgb>& palette, QSize fitSize) {
    RowReducer image(width, height, QImage::Format_Indexed8, fitSize, kInvalid,
                     "autodesk.too-large");
    image.setColorTable(palette);
    for (std::size_t y = 0; y < height; ++y) image.repeatRow(pixels.data() + y * width, 1);
    return image.finish();
}

QImage ReadAnimator(ByteReader& in, QSize fitSize) {
    in.skip(2);  // magic
    const std::size_t width = in.u16le();
    const std::size_t height = in.u16le();
    in.skip(4);  // placement of a cel on the screen
    const std::uint8_t depth = in.u8();
    const std::uint8_t compression = in.u8();
    // The data size field is not trusted: the pixels must be there for the whole picture.
    in.seek(kAnimatorHeaderSize);
    if (depth != 8) in.fail("autodesk.depth-unsupported");
    if (compression != 0) in.fail("autodesk.compression-unsupported");
    CheckPictureSize(width, height, kInvalid, "autodesk.size-out-of-range");

    const ByteView colours = in.take(768);
    QVector<QRgb> palette(256);
    for (int i = 0; i < 256; ++i) {
        // 6-bit components; stray high bits are masked off as the VGA DAC would.
        auto scale = [](std::uint8_t v) { return ((v & 63) * 255 + 31) / 63; };
        palette[i] =
            qRgb(scale(colours[3 * std::size_t(i)]), scale(colours[3 * std::size_t(i) + 1]),
                 scale(colours[3 * std::size_t(i) + 2]));
    }
    return MakePicture(width, height, in.take(width * height), palette, fitSize);
}

QImage ReadAnimatorPro(ByteReader& in, QSize fitSize) {
    in.seek(6);
    const std::size_t width = in.u16le();
    const std::size_t height = in.u16le();
    in.skip(8);  // placement and user id
    const std::uint8_t depth = in.u8();
    in.seek(kAnimatorProHeaderSize);
    if (depth != 8) in.fail("autodesk.pro-depth-unsupported");
    CheckPictureSize(width, height, kInvalid, "autodesk.pro-size-out-of-range");

    // Without a palette block the picture is shown in grey levels.
    QVector<QRgb> palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = qRgb(i, i, i);
    ByteView pixels;
    while (in.remaining() >= kBlockHeaderSize) {
        const std::uint32_t size = in.u32le();
        const std::uint16_t type = in.u16le();
        if (size < kBlockHeaderSize) in.fail("autodesk.block-size-too-small");
        ByteReader block(in.take(size - kBlockHeaderSize), kInvalid, "autodesk.block-truncated");
        if (type == kPaletteBlock) {
            block.skip(2);  // version
            const ByteView colours = block.take(768);
            for (int i = 0; i < 256; ++i) {
                palette[i] = qRgb(colours[3 * std::size_t(i)], colours[3 * std::size_t(i) + 1],
                                  colours[3 * std::size_t(i) + 2]);
            }
        } else if (type == kPixelBlock && pixels.empty()) {
            pixels = block.take(width * height);
        }
    }
    if (pixels.empty()) in.fail("autodesk.no-pixel-block");
    return MakePicture(width, height, pixels, palette, fitSize);
}

}  // namespace

QImage ReadAutodesk(const PictureInput& input) {
    // These pictures are small (a screen of the time, 8 bits per pixel) and an animation's
    // first frame comes first, so only the file's start is read, and read whole: records of an
    // animation refer back to what came before. A picture that lies beyond it shows as cut off.
    const std::vector<std::uint8_t> whole =
        ReadPrefix(*input.source, kMaxReadBytes, kInvalid, "autodesk.read-short");
    const ByteView wholeBytes(whole.data(), whole.size());
    ByteReader in(wholeBytes, kInvalid, "autodesk.truncated");
    if (in.size() >= 2 && (wholeBytes[0] | (wholeBytes[1] << 8)) == kAnimatorMagic) {
        return ReadAnimator(in, input.fitSize);
    }
    if (in.size() >= 6 && (wholeBytes[4] | (wholeBytes[5] << 8)) == kAnimatorProMagic) {
        return ReadAnimatorPro(in, input.fitSize);
    }
    if (IsFlic(wholeBytes)) return ReadFlicFirstFrame(wholeBytes, kInvalid, input.fitSize);
    in.fail("autodesk.magic-unknown");
}

}  // namespace pw
