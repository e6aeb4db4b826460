// SPDX-License-Identifier: MIT
// ZSoft PCX: 1 to 8 bits per pixel in 1 to 4 planes, run-length encoded scanlines.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "pictures/kit/ByteReader.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/kit/SourceWindow.h"
#include "pictures/own/OwnReaders.h"

namespace pw {

namespace {

const std::string kError = "PCX image is not valid";
constexpr std::size_t kHeaderSize = 128;

struct PcxHeader {
    int version = 0;
    bool encoded = true;
    int bitsPerPixel = 0;
    int width = 0;
    int height = 0;
    std::array<std::uint8_t, 48> palette16{};
    int planes = 0;
    std::size_t bytesPerLine = 0;
};

PcxHeader ReadHeader(ByteReader& in) {
    PcxHeader h;
    if (in.u8() != 0x0a) in.fail("pcx.manufacturer-unknown");
    h.version = in.u8();
    const int encoding = in.u8();
    h.bitsPerPixel = in.u8();
    const int xMin = in.u16le();
    const int yMin = in.u16le();
    const int xMax = in.u16le();
    const int yMax = in.u16le();
    in.skip(4);  // resolution
    in.read(h.palette16.data(), h.palette16.size());
    in.skip(1);
    h.planes = in.u8();
    h.bytesPerLine = in.u16le();
    in.seek(kHeaderSize);

    if (h.version > 5 || h.version == 1) in.fail("pcx.version-unknown");
    if (encoding > 1) in.fail("pcx.encoding-unknown");
    h.encoded = encoding == 1;
    if (xMax < xMin || yMax < yMin) in.fail("pcx.window-inverted");
    h.width = xMax - xMin + 1;
    h.height = yMax - yMin + 1;
    return h;
}

// The palette of the standard EGA/VGA text mode, which files that carry no palette assume.
const QRgb kEgaPalette[16] = {
    0xff000000, 0xff0000aa, 0xff00aa00, 0xff00aaaa, 0xffaa0000, 0xffaa00aa, 0xffaa5500, 0xffaaaaaa,
    0xff555555, 0xff5555ff, 0xff55ff55, 0xff55ffff, 0xffff5555, 0xffff55ff, 0xffffff55, 0xffffffff,
};

QList<QRgb> HeaderPalette(const PcxHeader& h, int colours) {
    QList<QRgb> table(colours);
    std::vector<QRgb> header(16);
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t* p = h.palette16.data() + 3 * std::size_t(i);
        header[i] = qRgb(p[0], p[1], p[2]);
    }
    const bool isEgaDefault = std::equal(header.begin(), header.end(), kEgaPalette);
    // Versions 0 and 3 carry no palette.
    const bool hasPalette = h.version != 0 && h.version != 3;
    if (colours == 2) {
        // Monochrome is black on white, unless a writer put two distinct colours of its own
        // into the header (netpbm does); the EGA default there is only a leftover.
        if (hasPalette && !isEgaDefault && header[0] != header[1]) {
            table[0] = header[0];
            table[1] = header[1];
        } else {
            table[0] = qRgb(0, 0, 0);
            table[1] = qRgb(255, 255, 255);
        }
        return table;
    }
    // CGA pictures (2 bits, 4 colours) take their colours from the header's first entries too,
    // as ImageMagick and netpbm read them.
    for (int i = 0; i < colours; ++i) table[i] = hasPalette ? header[i] : kEgaPalette[i];
    return table;
}

// The 256-colour palette at the file's end, after its 0x0C marker; files without one are grey.
QList<QRgb> TrailingPalette(const ByteReader& in) {
    QList<QRgb> table(256);
    std::uint8_t end[769];
    if (in.size() >= kHeaderSize + 769) in.readAt(in.size() - 769, end, sizeof end);
    if (in.size() >= kHeaderSize + 769 && end[0] == 0x0c) {
        const std::uint8_t* p = end + 1;
        for (int i = 0; i < 256; ++i, p += 3) table[i] = qRgb(p[0], p[1], p[2]);
    } else {
        for (int i = 0; i < 256; ++i) table[i] = qRgb(i, i, i);
    }
    return table;
}

// Decodes the picture's data as one byte stream, a scanline (every plane of a line) at a
// time. Some writers let a run go on from one line into the next, so a run may carry over;
// one that runs past the end of the picture is an error. Encoded data is read forward through
// a window of the file.
class ScanlineDecoder {
  public:
    ScanlineDecoder(ByteReader& in, ByteSource& source, std::size_t lineBytes, bool encoded)
        : in_(in), window_(source, in.pos()), line_(lineBytes), encoded_(encoded) {}

    const std::uint8_t* next() {
        const std::size_t size = line_.size();
        if (!encoded_) return in_.take(size).data();
        std::uint8_t* out = line_.data();
        std::size_t filled = 0;
        while (filled < size) {
            if (runLeft_ > 0) {
                const std::size_t n = std::min(runLeft_, size - filled);
                std::memset(out + filled, runValue_, n);
                filled += n;
                runLeft_ -= n;
                continue;
            }
            // Literal bytes are the common case in busy pictures: take them without the
            // per-byte bounds check, up to the line's end or the input's, a piece at a time.
            const std::size_t count =
                std::min({window_.size() - pos_, size - filled, std::size_t{4096}});
            const std::uint8_t* rest = window_.at(pos_, count);
            std::size_t i = 0;
            while (i < count && rest[i] < 0xc0) out[filled++] = rest[i++];
            pos_ += i;
            if (filled == size) break;
            const std::uint8_t b = Byte();  // a run header (or the end of the input)
            runLeft_ = b & 0x3f;
            runValue_ = Byte();
        }
        return out;
    }

    void finish() const {
        if (runLeft_ != 0) in_.fail("pcx.run-past-end");
    }

  private:
    std::uint8_t Byte() {
        if (pos_ >= window_.size()) in_.fail();
        return window_[pos_++];
    }

    ByteReader& in_;
    SourceWindow window_;
    std::size_t pos_ = 0;
    std::vector<std::uint8_t> line_;
    bool encoded_;
    std::size_t runLeft_ = 0;
    std::uint8_t runValue_ = 0;
};

}  // namespace

QImage ReadPcx(const PictureInput& input) {
    ByteReader in(*input.source, kError, "pcx.truncated");
    const PcxHeader h = ReadHeader(in);
    const int bits = h.bitsPerPixel;
    const int planes = h.planes;

    enum class Layout { Indexed, Rgb, Rgba } layout;
    const bool packed = (bits == 1 || bits == 2 || bits == 4) && planes >= 1 && bits * planes <= 4;
    if ((bits == 8 && planes == 1) || packed)
        layout = Layout::Indexed;
    else if (bits == 8 && planes == 3)
        layout = Layout::Rgb;
    else if (bits == 8 && planes == 4)
        layout = Layout::Rgba;  // ImageMagick writes the alpha channel as a fourth plane
    else
        in.fail("pcx.layout-unsupported");

    CheckPictureSize(h.width, h.height, kError, "pcx.size-out-of-range");
    const std::size_t bpl = h.bytesPerLine;
    if (bpl * 8 < std::size_t(h.width) * bits) in.fail("pcx.line-bytes-too-few");
    // At its best a two-byte run fills 63 bytes: a file far too short for its lines is
    // refused before the picture is allocated.
    const std::size_t lineBytes = bpl * planes;
    const std::size_t total = lineBytes * h.height;
    const std::size_t minimum = h.encoded ? (total + 62) / 63 * 2 : total;
    if (in.remaining() < minimum) in.fail("pcx.data-too-short");

    const QImage::Format format = layout == Layout::Indexed ? QImage::Format_Indexed8
                                  : layout == Layout::Rgb   ? QImage::Format_RGB32
                                                            : QImage::Format_ARGB32;
    RowReducer image(h.width, h.height, format, input.fitSize, kError, "pcx.too-large");
    if (layout == Layout::Indexed)
        image.setColorTable(bits == 8 ? TrailingPalette(in)
                                      : HeaderPalette(h, 1 << (bits * planes)));

    ScanlineDecoder decoder(in, *input.source, lineBytes, h.encoded);
    const int width = h.width;
    for (int y = 0; y < h.height; ++y) {
        const std::uint8_t* src = decoder.next();
        std::uint8_t* line = image.row();
        if (layout == Layout::Rgb || layout == Layout::Rgba) {
            auto* out = reinterpret_cast<QRgb*>(line);
            const std::uint8_t* r = src;
            const std::uint8_t* g = src + bpl;
            const std::uint8_t* b = src + 2 * bpl;
            if (layout == Layout::Rgb) {
                for (int x = 0; x < width; ++x) out[x] = qRgb(r[x], g[x], b[x]);
            } else {
                const std::uint8_t* a = src + 3 * bpl;
                for (int x = 0; x < width; ++x) out[x] = qRgba(r[x], g[x], b[x], a[x]);
            }
        } else if (bits == 8) {
            std::memcpy(line, src, width);
        } else {
            // Packed pixels, most significant bits first; plane p gives bits p*bits and up of
            // the colour index.
            const int mask = (1 << bits) - 1;
            for (int x = 0; x < width; ++x) {
                const std::size_t bit = std::size_t(x) * bits;
                const int shift = 8 - bits - int(bit % 8);
                int index = 0;
                for (int p = 0; p < planes; ++p)
                    index |= ((src[p * bpl + bit / 8] >> shift) & mask) << (p * bits);
                line[x] = static_cast<std::uint8_t>(index);
            }
        }
        image.commit();
    }
    decoder.finish();
    return image.finish();
}

}  // namespace pw
