// SPDX-License-Identifier: MIT
#include "pictures/library/TiffSamples.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "pictures/kit/PictureReader.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/library/NamedRefusal.h"

namespace pw {
namespace {

[[noreturn]] void Invalid(const char* reason) { throw PictureError(kTiffInvalid, reason); }
[[noreturn]] void Unsupported(const char* reason) { throw PictureError(kTiffUnsupported, reason); }

template <typename T>
T Field(TIFF* tiff, ttag_t tag) {
    T value{};
    TIFFGetFieldDefaulted(tiff, tag, &value);
    return value;
}

double HalfToDouble(std::uint32_t h) {
    const auto exponent = static_cast<int>((h >> 10) & 0x1F);
    const auto mantissa = static_cast<int>(h & 0x3FF);
    double v = exponent == 0    ? std::ldexp(mantissa, -24)
               : exponent == 31 ? (mantissa ? NAN : INFINITY)
                                : std::ldexp(mantissa + 1024, exponent - 25);
    return (h & 0x8000) ? -v : v;
}

// libtiff's 24-bit float: a sign, 7 exponent bits (bias 63), 16 mantissa bits.
double Float24ToDouble(std::uint32_t f) {
    const auto exponent = static_cast<int>((f >> 16) & 0x7F);
    const auto mantissa = static_cast<int>(f & 0xFFFF);
    double v = exponent == 0     ? std::ldexp(mantissa, -78)
               : exponent == 127 ? (mantissa ? NAN : INFINITY)
                                 : std::ldexp(mantissa + 65536, exponent - 79);
    return (f & 0x800000) ? -v : v;
}

std::uint8_t UnitToLevel(double v) {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 1) return 255;
    // v is in (0, 1) here: adding 0.5 and truncating rounds to nearest, and keeps every level.
    return static_cast<std::uint8_t>(v * 255 + 0.5);  // NOLINT(bugprone-incorrect-roundings)
}

// Sample values to 8-bit levels: integers over the full range of their depth (a 12-bit 4095 is
// 255), floats from 0.0 to 1.0, clamped.
class Levels {
  public:
    Levels(int bits, int format) : bits_(bits), format_(format) {
        max_ = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
        // Signed samples are shown over their whole range, the most negative black and the
        // most positive white, 0 a middle grey (flipping the sign bit turns two's complement
        // into that order). ImageMagick and GIMP show them so; the other common choice, negative
        // values clipped to black, loses half the picture of a signed elevation or difference
        // image, which is what such files usually hold.
        sign_ = format == SAMPLEFORMAT_INT ? std::uint64_t{1} << (bits - 1) : 0;
        if (format != SAMPLEFORMAT_IEEEFP && bits <= 16) {
            table_.resize(std::size_t{1} << bits);
            for (std::uint64_t raw = 0; raw <= max_; ++raw) table_[raw] = Integer(raw);
        }
    }

    std::uint8_t operator()(std::uint64_t raw) const {
        if (!table_.empty()) return table_[raw];
        if (format_ != SAMPLEFORMAT_IEEEFP) return Integer(raw);
        switch (bits_) {
            case 16:
                return UnitToLevel(HalfToDouble(static_cast<std::uint32_t>(raw)));
            case 24:
                return UnitToLevel(Float24ToDouble(static_cast<std::uint32_t>(raw)));
            case 32: {
                float f;
                const auto bits = static_cast<std::uint32_t>(raw);
                std::memcpy(&f, &bits, 4);
                return UnitToLevel(f);
            }
            default: {
                double d;
                std::memcpy(&d, &raw, 8);
                return UnitToLevel(d);
            }
        }
    }

  private:
    std::uint8_t Integer(std::uint64_t raw) const {
        const std::uint64_t v = raw ^ sign_;
        return static_cast<std::uint8_t>((v * 255 + max_ / 2) / max_);  // max_ < 2^33 here
    }

    int bits_;
    int format_;
    std::uint64_t max_;
    std::uint64_t sign_;
    std::vector<std::uint8_t> table_;
};

// The index-th sample of a row as stored: depths of whole bytes come in the machine's order
// (libtiff swaps them), other depths are packed, first bit most significant.
std::uint64_t RawSample(const std::uint8_t* row, std::uint64_t index, int bits) {
    switch (bits) {
        case 8:
            return row[index];
        case 16: {
            std::uint16_t v;
            std::memcpy(&v, row + 2 * index, 2);
            return v;
        }
        case 24: {
            const std::uint8_t* p = row + 3 * index;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
            return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
#else
            return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
#endif
        }
        case 32: {
            std::uint32_t v;
            std::memcpy(&v, row + 4 * index, 4);
            return v;
        }
        case 64: {
            std::uint64_t v;
            std::memcpy(&v, row + 8 * index, 8);
            return v;
        }
        default: {
            const std::uint64_t bit = index * bits;
            const std::uint8_t* p = row + bit / 8;
            const unsigned shift = bit % 8;
            const unsigned bytes = (shift + bits + 7) / 8;  // at most 5 for 32 bits
            std::uint64_t acc = 0;
            for (unsigned i = 0; i < bytes; ++i) acc = (acc << 8) | p[i];
            acc >>= bytes * 8 - shift - bits;
            return acc & ((std::uint64_t{1} << bits) - 1);
        }
    }
}

enum class Colour { Grey, GreyInverted, Rgb, Palette, Cmyk };

struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bits = 0;
    int format = SAMPLEFORMAT_UINT;
    int samples = 0;  // per pixel, extra samples included
    int colours = 0;  // the leading samples that make the colour
    int alpha = -1;   // the sample that holds alpha, or -1
    bool associated = false;
    bool planar = false;
    bool tiled = false;
    std::uint32_t blockWidth = 0;
    std::uint32_t blockHeight = 0;
    Colour colour = Colour::Grey;
    std::vector<QRgb> palette;
};

bool DepthSupported(int bits, int format) {
    switch (format) {
        case SAMPLEFORMAT_UINT:
        case SAMPLEFORMAT_INT:
            return bits >= 1 && bits <= 32;
        case SAMPLEFORMAT_IEEEFP:
            return bits == 16 || bits == 24 || bits == 32 || bits == 64;
        default:
            return false;
    }
}

std::vector<QRgb> ReadPalette(TIFF* tiff, int bits) {
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (bits > 16 || !TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green ||
        !blue)
        Invalid("tiff.colour-map-missing");
    const std::size_t count = std::size_t{1} << bits;
    // Some old writers store 8-bit values in the 16-bit colour map; libtiff's RGBA interface
    // and the other readers take a map with no value over 255 as such.
    bool eightBit = true;
    for (std::size_t i = 0; i < count && eightBit; ++i)
        eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
    auto level = [&](std::uint16_t v) { return eightBit ? v : (v * 255 + 32767) / 65535; };
    std::vector<QRgb> palette(count);
    for (std::size_t i = 0; i < count; ++i)
        palette[i] = qRgb(level(red[i]), level(green[i]), level(blue[i]));
    return palette;
}

Layout ReadLayout(TIFF* tiff, std::uint32_t width, std::uint32_t height) {
    Layout l;
    l.width = width;
    l.height = height;
    l.bits = Field<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE);
    l.format = Field<std::uint16_t>(tiff, TIFFTAG_SAMPLEFORMAT);
    if (l.format == SAMPLEFORMAT_VOID) l.format = SAMPLEFORMAT_UINT;  // untyped: taken as is
    l.samples = Field<std::uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL);
    if (l.samples < 1 || l.bits < 1 || l.format > SAMPLEFORMAT_COMPLEXIEEEFP)
        Invalid("tiff.sample-format-invalid");
    // 64-bit integers, complex samples
    if (!DepthSupported(l.bits, l.format)) Unsupported("tiff.depth-unsupported");

    std::uint16_t photometric = 0;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
            l.colour = Colour::Grey;
            l.colours = 1;
            break;
        case PHOTOMETRIC_MINISWHITE:
            l.colour = Colour::GreyInverted;
            l.colours = 1;
            break;
        case PHOTOMETRIC_RGB:
            l.colour = Colour::Rgb;
            l.colours = 3;
            break;
        case PHOTOMETRIC_PALETTE:
            if (l.format != SAMPLEFORMAT_UINT) Invalid("tiff.palette-not-unsigned");
            l.colour = Colour::Palette;
            l.colours = 1;
            l.palette = ReadPalette(tiff, l.bits);
            break;
        case PHOTOMETRIC_SEPARATED:
            if (Field<std::uint16_t>(tiff, TIFFTAG_INKSET) != INKSET_CMYK)
                Unsupported("tiff.inks-not-cmyk");
            l.colour = Colour::Cmyk;
            l.colours = 4;
            break;
        default:
            Invalid("tiff.photometric-not-sampled");
    }
    if (l.samples < l.colours) Invalid("tiff.too-few-samples");

    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraTypes) {
        const int extras = std::min<int>(extraCount, l.samples - l.colours);
        for (int i = 0; i < extras && l.alpha < 0; ++i) {
            if (extraTypes[i] == EXTRASAMPLE_ASSOCALPHA ||
                extraTypes[i] == EXTRASAMPLE_UNASSALPHA) {
                l.alpha = l.colours + i;
                l.associated = extraTypes[i] == EXTRASAMPLE_ASSOCALPHA;
            }
        }
    }

    l.planar =
        Field<std::uint16_t>(tiff, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE && l.samples > 1;
    l.tiled = TIFFIsTiled(tiff);
    if (l.tiled) {
        l.blockWidth = Field<std::uint32_t>(tiff, TIFFTAG_TILEWIDTH);
        l.blockHeight = Field<std::uint32_t>(tiff, TIFFTAG_TILELENGTH);
    } else {
        l.blockWidth = width;
        l.blockHeight = std::min(Field<std::uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP), height);
    }
    if (l.blockWidth == 0 || l.blockHeight == 0) Invalid("tiff.block-size-zero");
    return l;
}

// One decoded block: per plane (one for contiguous samples), rows of rowBytes each.
struct Block {
    std::uint64_t rowBytes = 0;    // of one plane
    std::uint64_t planeBytes = 0;  // rowBytes * block height
    int planes = 1;
    std::vector<std::uint8_t> data;

    const std::uint8_t* row(int plane, std::uint32_t y) const {
        return data.data() + plane * planeBytes + y * rowBytes;
    }
};

Block NewBlock(const Layout& l) {
    Block b;
    b.planes = l.planar ? l.samples : 1;
    const std::uint64_t samplesPerRow =
        std::uint64_t{l.blockWidth} * (l.planar ? 1 : static_cast<unsigned>(l.samples));
    b.rowBytes = (samplesPerRow * static_cast<unsigned>(l.bits) + 7) / 8;  // < 2^54
    // Checked before anything is allocated: a header may declare any block size.
    if (b.rowBytes > kMaxWholeBlockBytes / l.blockHeight)
        throw PictureError(kTiffTooLarge, "tiff.block-too-large");
    b.planeBytes = b.rowBytes * l.blockHeight;
    if (b.planeBytes > kMaxWholeBlockBytes / static_cast<unsigned>(b.planes))
        throw PictureError(kTiffTooLarge, "tiff.block-planes-too-large");
    b.data.resize(static_cast<std::size_t>(b.planeBytes * b.planes));
    return b;
}

// Decodes the block whose top-left pixel is (x, y). Data that libtiff reads only with warnings
// (a fax line that ends early) stays as far as it decoded, the rest of the block zero.
void DecodeBlock(TIFF* tiff, const Layout& l, std::uint32_t x, std::uint32_t y, Block& b,
                 const TiffLog& log) {
    CheckDecodeCancel();
    std::fill(b.data.begin(), b.data.end(), 0);
    for (int plane = 0; plane < b.planes; ++plane) {
        std::uint8_t* out = b.data.data() + plane * b.planeBytes;
        const auto size = static_cast<tmsize_t>(b.planeBytes);
        const auto sample = static_cast<std::uint16_t>(plane);
        const tmsize_t got =
            l.tiled ? TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, sample), out, size)
                    : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y, sample), out, size);
        if (got < 0 && log.error) Invalid("tiff.decoder-error");
    }
}

// How many of the block's first `rows` rows hold a sample other than zero, counted from the top:
// the rows after them are zero in every plane. A header may declare hundreds of millions of
// rows that the file has no data for; those rows are all alike and are written once.
std::uint32_t RowsWithData(const Block& b, std::uint32_t rows) {
    static constexpr std::uint8_t kZeros[4096] = {};
    std::uint64_t withData = 0;
    for (int plane = 0; plane < b.planes; ++plane) {
        const std::uint8_t* begin = b.row(plane, 0);
        std::uint64_t end = std::uint64_t{rows} * b.rowBytes;
        // Whole zero pages first, by memcmp, then byte by byte within the last page with data.
        while (end >= sizeof kZeros &&
               std::memcmp(begin + end - sizeof kZeros, kZeros, sizeof kZeros) == 0)
            end -= sizeof kZeros;
        while (end > 0 && begin[end - 1] == 0) --end;
        withData = std::max(withData, (end + b.rowBytes - 1) / b.rowBytes);
    }
    return static_cast<std::uint32_t>(withData);
}

// Writes pixels [0, count) of block row `y` to `out` (a Grayscale8 or 32-bit scan line).
class RowWriter {
  public:
    explicit RowWriter(const Layout& l) : l_(l), levels_(l.bits, l.format) {}

    void write(const Block& b, std::uint32_t y, std::uint32_t count, std::uint8_t* out) const {
        const std::uint8_t* row = b.row(0, y);
        writePixels(
            [&](std::uint32_t x, int s) -> std::uint64_t {
                if (l_.planar) return RawSample(b.row(s, y), x, l_.bits);
                return RawSample(row, std::uint64_t{x} * static_cast<unsigned>(l_.samples) + s,
                                 l_.bits);
            },
            count, out);
    }

    // The pixel whose samples are all zero, which rows without data are filled with.
    void writeBlank(std::uint8_t* out) const {
        writePixels([](std::uint32_t, int) { return std::uint64_t{0}; }, 1, out);
    }

  private:
    template <typename Sample>
    void writePixels(const Sample& sample, std::uint32_t count, std::uint8_t* out) const {
        if (l_.alpha < 0 && (l_.colour == Colour::Grey || l_.colour == Colour::GreyInverted)) {
            const bool inverted = l_.colour == Colour::GreyInverted;
            for (std::uint32_t x = 0; x < count; ++x) {
                const std::uint8_t v = levels_(sample(x, 0));
                out[x] = inverted ? 255 - v : v;
            }
            return;
        }
        auto* pixels = reinterpret_cast<QRgb*>(out);
        for (std::uint32_t x = 0; x < count; ++x) {
            int r, g, bl;
            switch (l_.colour) {
                case Colour::Grey:
                    r = g = bl = levels_(sample(x, 0));
                    break;
                case Colour::GreyInverted:
                    r = g = bl = 255 - levels_(sample(x, 0));
                    break;
                case Colour::Rgb:
                    r = levels_(sample(x, 0));
                    g = levels_(sample(x, 1));
                    bl = levels_(sample(x, 2));
                    break;
                case Colour::Palette: {
                    const std::uint64_t index = sample(x, 0);  // < 2^bits, the map's size
                    const QRgb c = l_.palette[static_cast<std::size_t>(index)];
                    r = qRed(c);
                    g = qGreen(c);
                    bl = qBlue(c);
                    break;
                }
                case Colour::Cmyk:
                default: {
                    const int k = 255 - levels_(sample(x, 3));
                    r = ((255 - levels_(sample(x, 0))) * k + 127) / 255;
                    g = ((255 - levels_(sample(x, 1))) * k + 127) / 255;
                    bl = ((255 - levels_(sample(x, 2))) * k + 127) / 255;
                    break;
                }
            }
            if (l_.alpha < 0) {
                pixels[x] = qRgb(r, g, bl);
                continue;
            }
            const int a = levels_(sample(x, l_.alpha));
            if (l_.associated) {
                // Premultiplied colour cannot exceed its alpha; rounding in the writer can.
                r = std::min(r, a);
                g = std::min(g, a);
                bl = std::min(bl, a);
            }
            pixels[x] = qRgba(r, g, bl, a);
        }
    }

    const Layout& l_;
    Levels levels_;
};

QImage::Format OutputFormat(const Layout& l) {
    if (l.alpha >= 0)
        return l.associated ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
    if (l.colour == Colour::Grey || l.colour == Colour::GreyInverted)
        return QImage::Format_Grayscale8;
    return QImage::Format_RGB32;
}

// The page being read: its layout, one decoded block, the writer of the block's rows and the
// reducer the rows go to.
class Page {
  public:
    Page(TIFF* tiff, const Layout& layout, const TiffLog& log, QSize fitSize)
        : tiff(tiff),
          layout(layout),
          log(log),
          block(NewBlock(layout)),
          writer(layout),
          reducer(Named("tiff.out-of-memory",
                        [&] {
                            return RowReducer(layout.width, layout.height, OutputFormat(layout),
                                              fitSize, kTiffTooLarge);
                        })),
          pixelBytes(OutputFormat(layout) == QImage::Format_Grayscale8 ? 1 : 4) {
        writer.writeBlank(blank_.data());
    }

    // Fills `count` pixels of a scan line with the pixel of zero samples.
    void fillBlank(std::uint8_t* out, std::uint64_t count) const {
        if (pixelBytes == 1) {
            std::memset(out, blank_[0], count);
            return;
        }
        QRgb pixel;
        std::memcpy(&pixel, blank_.data(), sizeof pixel);
        std::fill_n(reinterpret_cast<QRgb*>(out), count, pixel);
    }

    // Hands on the block's first `rows` rows (each as wide as the page). The rows after the
    // last with data are blank; blank rows wait to be handed on together, so that a run of
    // them costs one row.
    void commitBlockRows(std::uint32_t rows) {
        const std::uint32_t withData = RowsWithData(block, rows);
        if (withData > 0) flushBlankRows();
        for (std::uint32_t y = 0; y < withData; ++y) {
            writer.write(block, y, layout.width, reducer.row());
            reducer.commit();
        }
        blanks_ += rows - withData;
    }
    void addBlankRows(std::uint64_t count) { blanks_ += count; }

    QImage finish() {
        flushBlankRows();
        return reducer.finish();
    }

    TIFF* const tiff;
    const Layout& layout;
    const TiffLog& log;
    Block block;
    const RowWriter writer;
    RowReducer reducer;
    const std::uint64_t pixelBytes;  // of a pixel of the output

  private:
    void flushBlankRows() {
        if (blanks_ == 0) return;
        if (blankRow_.empty()) {
            blankRow_.resize(static_cast<std::size_t>(layout.width * pixelBytes));
            fillBlank(blankRow_.data(), layout.width);
        }
        reducer.repeatRow(blankRow_.data(), blanks_);
        blanks_ = 0;
    }

    std::array<std::uint8_t, 4> blank_ = {};  // the pixel of zero samples
    std::vector<std::uint8_t> blankRow_;      // a row of it, made when first needed
    std::uint64_t blanks_ = 0;                // blank rows not handed on yet
};

// A strip spans the width: its rows go to the reducer as they are.
QImage ReadStrips(Page& page) {
    const Layout& l = page.layout;
    for (std::uint32_t top = 0; top < l.height; top += l.blockHeight) {
        DecodeBlock(page.tiff, l, 0, top, page.block, page.log);
        page.commitBlockRows(std::min(l.blockHeight, l.height - top));
    }
    return page.finish();
}

// Strips too large to decode whole, one row at a time.
QImage ReadStripRows(Page& page) {
    const Layout& l = page.layout;
    for (std::uint32_t top = 0; top < l.height; ++top) {
        // A run of rows without data commits nothing until it ends, so the token is looked at
        // here, as the reducer looks at it for every row it takes.
        CheckDecodeCancel();
        std::fill(page.block.data.begin(), page.block.data.end(), 0);
        const bool ended = TIFFReadScanline(page.tiff, page.block.data.data(), top, 0) < 0;
        if (ended && page.log.error) Invalid("tiff.decoder-error");
        page.commitBlockRows(1);
        if (ended) {
            // A row libtiff could not decode keeps what it decoded; the rest stays blank.
            page.addBlankRows(l.height - top - 1);
            break;
        }
    }
    return page.finish();
}

// Tiles give a piece of many rows at once: one band of tile rows across the width is held,
// then handed on row by row. A band larger than one block may be is refused, as a block is.
QImage ReadTiles(Page& page) {
    const Layout& l = page.layout;
    const std::uint64_t bandRowBytes = std::uint64_t{l.width} * page.pixelBytes;
    if (bandRowBytes > kMaxWholeBlockBytes / l.blockHeight)
        throw PictureError(kTiffTooLarge, "tiff.tile-band-too-large");
    std::vector<std::uint8_t> band(static_cast<std::size_t>(bandRowBytes * l.blockHeight));
    for (std::uint32_t top = 0; top < l.height; top += l.blockHeight) {
        const std::uint32_t rows = std::min(l.blockHeight, l.height - top);
        for (std::uint32_t left = 0; left < l.width; left += l.blockWidth) {
            DecodeBlock(page.tiff, l, left, top, page.block, page.log);
            const std::uint32_t count = std::min(l.blockWidth, l.width - left);
            const std::uint32_t withData = RowsWithData(page.block, rows);
            for (std::uint32_t y = 0; y < rows; ++y) {
                std::uint8_t* out = band.data() + y * bandRowBytes + left * page.pixelBytes;
                if (y < withData)
                    page.writer.write(page.block, y, count, out);
                else
                    page.fillBlank(out, count);
            }
        }
        for (std::uint32_t y = 0; y < rows; ++y)
            page.reducer.repeatRow(band.data() + y * bandRowBytes, 1);
    }
    return page.finish();
}

}  // namespace

namespace {

// The most bytes one stored byte decodes to, where the codec bounds it: deflate's limit is
// 1032 to 1, an LZW code takes at least 9 bits and gives at most 4096 bytes, a PackBits run of
// 2 bytes gives 128. 0 where no such bound holds (fax, JPEG and the rest).
std::uint64_t MaxExpansion(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1032;
        case COMPRESSION_LZW:
            return (4096 * 8 + 8) / 9;
        default:
            return 0;
    }
}

}  // namespace

bool StripsCanFillTheirSize(TIFF* tiff, std::uint64_t fileSize) {
    const std::uint64_t expansion = MaxExpansion(Field<std::uint16_t>(tiff, TIFFTAG_COMPRESSION));
    if (expansion == 0) return true;
    const bool tiled = TIFFIsTiled(tiff);
    const std::uint64_t blockBytes = tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    // A tile over the cap is refused as too large before anything is allocated for it.
    if (tiled && blockBytes > kMaxWholeBlockBytes) return true;
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    std::uint64_t stored = 0;  // the largest strip or tile, as far as the file holds it
    for (std::uint32_t i = 0; i < count && stored < fileSize; ++i)
        stored = std::max(stored, std::min(TIFFGetStrileByteCount(tiff, i), fileSize));
    return stored * expansion >= blockBytes;
}

bool HasHugeStrips(TIFF* tiff) {
    return !TIFFIsTiled(tiff) && TIFFStripSize64(tiff) > kMaxWholeBlockBytes;
}

bool UseTiffSampleRoute(TIFF* tiff) {
    const auto compression = Field<std::uint16_t>(tiff, TIFFTAG_COMPRESSION);
    if (compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG) return false;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_PALETTE:
        case PHOTOMETRIC_SEPARATED:
            break;
        default:
            return false;  // YCbCr, CIE Lab, LogLuv: the RGBA interface converts them
    }
    // Fax pages come here so that a page libtiff decodes only in part (lines without their
    // end codes, a strip that ends early) shows as far as it decoded, the rest blank paper.
    switch (compression) {
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            return true;
        default:
            break;
    }
    // Read without a memory map, libtiff's RGBA interface refuses uncompressed tiles ("Invalid tile
    // byte count": it asks for a tile of 32-bit pixels), which the tile calls read as they are.
    if (compression == COMPRESSION_NONE && TIFFIsTiled(tiff)) return true;
    // The RGBA interface decodes a strip whole (from its start again for each band of it); this
    // route reads a huge one row by row.
    if (HasHugeStrips(tiff)) return true;
    const auto bits = Field<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE);
    const auto format = Field<std::uint16_t>(tiff, TIFFTAG_SAMPLEFORMAT);
    // The RGBA interface takes these but refuses to draw 16-bit palettes and drops the alpha
    // of CMYK pages.
    if (photometric == PHOTOMETRIC_PALETTE && bits > 8) return true;
    if (photometric == PHOTOMETRIC_SEPARATED &&
        Field<std::uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL) > 4)
        return true;
    // It draws RGB only at 8 and 16 bits and CMYK only at 8 ("Can not handle format").
    if (photometric == PHOTOMETRIC_RGB && bits != 8 && bits != 16) return true;
    if (photometric == PHOTOMETRIC_SEPARATED && bits != 8) return true;
    const bool rgbaDepth = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
    char why[1024];
    return !(format == SAMPLEFORMAT_UINT && rgbaDepth && TIFFRGBAImageOK(tiff, why));
}

QImage ReadTiffSamples(TIFF* tiff, std::uint32_t width, std::uint32_t height, const TiffLog& log,
                       QSize fitSize) {
    Layout layout = ReadLayout(tiff, width, height);
    // A huge strip of interleaved samples is read a row at a time, as one-row blocks. Separate
    // planes would make libtiff restart a plane's strip for every row of the next.
    const bool byRow = HasHugeStrips(tiff);
    if (byRow) {
        if (layout.planar) throw PictureError(kTiffTooLarge, "tiff.huge-strip-of-planes");
        layout.blockHeight = 1;
    }
    Page page(tiff, layout, log, fitSize);
    if (!layout.tiled) return byRow ? ReadStripRows(page) : ReadStrips(page);
    return ReadTiles(page);
}

}  // namespace pw
