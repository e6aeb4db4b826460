// SPDX-License-Identifier: MIT
// PNG over libpng, read from the byte source through libpng's read function, row by row into a
// RowReducer, so that only the picture at the box's scale and a few rows are held. libpng reports
// errors by longjmp to png_jmpbuf; the small steps that call into libpng hold no C++ object with a
// destructor, and everything they write into is allocated outside any setjmp scope.
#include <png.h>

#include <QtEndian>
#include <cstring>
#include <optional>
#include <vector>

#include "pictures/kit/ByteSource.h"
#include "pictures/kit/Orientation.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/library/LibraryReaders.h"
#include "pictures/library/NamedRefusal.h"
#include "pictures/library/RowPipeline.h"

namespace pw {
namespace {

const char* const kInvalid = "PNG image is not valid";
const char* const kTooLarge = "PNG image is too large";

// A cap on what libpng buffers for one chunk. It does not hold on its own: libpng reports a
// chunk over the cap as a "benign" error, which a reader turns into a warning and goes on to
// allocate the chunk's declared length anyway (a 261-byte file declaring a 2 GB text chunk).
// So the chunks that cannot change the picture are not read at all (see ReadHeader).
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

constexpr std::uint64_t kMaxInflateRatio = 1100;  // deflate's own limit is about 1032

struct PngSource {
    ByteSource& source;
    std::uint64_t pos;
};

void ReadFromSource(png_structp png, png_bytep out, png_size_t length) {
    auto* in = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length == 0) return;
    if (in->source.read(in->pos, out, length) != length) png_error(png, "file ends too early");
    in->pos += length;
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// libpng only warns about a chunk longer than the chunk cap, and then buffers it whole. eXIf is
// the one ancillary chunk read into a buffer here, so an eXIf that long fails the read instead
// of costing its declared length.
void OnWarning(png_structp png, png_const_charp) {
    constexpr png_uint_32 kExif = 0x65584966;  // "eXIf"
    if (png_get_io_chunk_type(png) == kExif && (png_get_io_state(png) & PNG_IO_CHUNK_HDR) != 0)
        png_longjmp(png, 1);
}

enum class Output { Grey, Rgb, Argb };

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    std::uint64_t storedBytes = 0;  // the filtered lines before any transform
    Output output = Output::Rgb;
    bool interlaced = false;
    bool tooLarge = false;
    // When not 0, the rows come as stored, RGB or RGBA of 8 or 16 bits (this many bytes a
    // pixel), and the reader turns them into RGB32 or ARGB32 itself.
    int storedPixelBytes = 0;
    Orientation orientation;  // from the eXIf chunk before the image data
};

// Step one: the header, and the transforms that turn every colour type and depth into 8-bit
// grey, RGB32 or ARGB32 in Qt's byte order. A plain RGB or RGBA picture that is reduced takes no
// transform at all: its rows are turned into pixels on the thread that reduces them, beside the
// decoding (see ReadPng).
bool ReadHeader(png_structp png, png_infop info, PngHeader& header, QSize fitSize) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, static_cast<png_uint_32>(kMaxPixels),
                        static_cast<png_uint_32>(kMaxPixels));
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    // Every ancillary chunk but tRNS (text, profiles, suggested palettes, unknown ones) is
    // skipped in small pieces without a buffer, so its declared length costs nothing; a length
    // past the end of the file just ends the read there.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // eXIf is read for its orientation; the chunk cap above bounds what it may cost. Only one
    // before the image data counts: the picture is decoded for its turned box as it is read.
    static const png_byte kExif[] = {'e', 'X', 'I', 'f', '\0'};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kExif, 1);
    png_read_info(png, info);
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(png, info, &exifSize, &exif) != 0 && exif && exifSize > 0)
        header.orientation = Orientation::FromExif(ByteView(exif, exifSize));

    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    if (std::uint64_t{header.width} * header.height > kMaxPixels) {
        header.tooLarge = true;
        return false;
    }
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const std::uint64_t bitsPerPixel = std::uint64_t{png_get_channels(png, info)} * depth;
    header.storedBytes = header.height * ((header.width * bitsPerPixel + 7) / 8 + 1);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool grey = (colorType & PNG_COLOR_MASK_COLOR) == 0;
    const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;

    const bool plainColour =
        (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA) && !transparency;
    const bool reducing =
        ReducedSize(header.width, header.height, header.orientation.storedBox(fitSize)) !=
        QSize(int(header.width), int(header.height));
    // Interlaced pictures are read pass by pass as libpng stores them (no interlace handling,
    // which would need the whole picture to combine the passes in); see Adam7Picture.
    header.interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    if (plainColour && reducing) {
        header.output = alpha ? Output::Argb : Output::Rgb;
        header.storedPixelBytes = (alpha ? 4 : 3) * depth / 8;
        png_read_update_info(png, info);
        return png_get_rowbytes(png, info) ==
               png_size_t{header.width} * static_cast<unsigned>(header.storedPixelBytes);
    }

    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (grey && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparency) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_scale_16(png);  // rounds, where strip_16 would truncate

    if (grey && !alpha) {
        header.output = Output::Grey;
    } else {
        if (grey) png_set_gray_to_rgb(png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        png_set_bgr(png);
        if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
#else
        if (alpha)
            png_set_swap_alpha(png);
        else
            png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
#endif
        header.output = alpha ? Output::Argb : Output::Rgb;
    }
    png_read_update_info(png, info);
    const png_size_t expected =
        header.output == Output::Grey ? header.width : 4 * png_size_t{header.width};
    return png_get_rowbytes(png, info) == expected;
}

// libpng's own rounding of a 16-bit sample to 8 bits (png_set_scale_16), so that a picture
// reduced from stored rows is the one reduced from libpng's.
inline std::uint8_t Scale16(const std::uint8_t* p) {
    std::int32_t v = p[0];
    v += ((std::int32_t{p[1]} - v + 128) * 65535) >> 24;
    return static_cast<std::uint8_t>(v);
}

// `width` pixels of a stored RGB or RGBA row of 8 or 16 bits into RGB32 or ARGB32 pixels.
void StoredToPixels(const std::uint8_t* in, int pixelBytes, std::vector<QRgb>& out,
                    std::size_t width) {
    switch (pixelBytes) {
        case 3:
            for (std::size_t x = 0; x < width; ++x, in += 3) out[x] = qRgb(in[0], in[1], in[2]);
            break;
        case 4:
            for (std::size_t x = 0; x < width; ++x, in += 4)
                out[x] = qRgba(in[0], in[1], in[2], in[3]);
            break;
        case 6:
            for (std::size_t x = 0; x < width; ++x, in += 6)
                out[x] = qRgb(Scale16(in), Scale16(in + 2), Scale16(in + 4));
            break;
        default:
            for (std::size_t x = 0; x < width; ++x, in += 8)
                out[x] = qRgba(Scale16(in), Scale16(in + 2), Scale16(in + 4), Scale16(in + 6));
            break;
    }
}

// Step two: the next `count` rows (of the current pass, for an interlaced picture), each into
// `row` in turn.
bool ReadRows(png_structp png, std::uint8_t* row, std::uint64_t count) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Skipping the earlier passes of an interlaced picture reads many rows here at once.
        CheckDecodeCancel();
        png_read_row(png, row, nullptr);
    }
    return true;
}

// One libpng reader over the file, up to its header.
class PngDecoder {
  public:
    PngDecoder(ByteSource& source, QSize fitSize) : source_{source, 0} {
        h_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
        if (!h_.png) throw PictureError(kInvalid, "png.libpng-setup-failed");
        h_.info = png_create_info_struct(h_.png);
        if (!h_.info) throw PictureError(kInvalid, "png.libpng-setup-failed");
        png_set_read_fn(h_.png, &source_, ReadFromSource);
        // libpng's own refusals share one reason.
        if (!ReadHeader(h_.png, h_.info, header_, fitSize))
            throw header_.tooLarge ? PictureError(kTooLarge, "png.too-large")
                                   : PictureError(kInvalid, "png.decoder-error");
    }

    const PngHeader& header() const { return header_; }
    void read(std::uint8_t* row, std::uint64_t count = 1) {
        if (!ReadRows(h_.png, row, count)) throw PictureError(kInvalid, "png.decoder-error");
    }

  private:
    // A member, so that a constructor that throws still frees what it created.
    struct Handles {
        png_structp png = nullptr;
        png_infop info = nullptr;
        Handles() = default;
        Handles(const Handles&) = delete;
        Handles& operator=(const Handles&) = delete;
        ~Handles() {
            if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        }
    };

    PngSource source_;
    Handles h_;
    PngHeader header_;
};

// Adam7 stores seven sub-pictures one after the other in one deflate stream, and every row of
// the picture takes pixels from up to four of them, so the rows cannot come in order without
// holding the earlier passes whole. The stream is inflated once instead, and each pass's pixels
// go straight to their place: into the picture when it is kept at full size, else into an
// accumulator at the box's scale that gathers every source pixel with the weights the row
// reducer gives it (its overlap with each target pixel, across and down), so the reduced picture
// is the same as from rows in order. Memory is the picture at the box's scale, its sums, and a
// row.
class Adam7Picture {
  public:
    bool reducing() const { return reducing_; }

    Adam7Picture(const PngHeader& header, QImage::Format format, QSize fitSize)
        : width_(header.width), height_(header.height), format_(format) {
        CheckPictureSize(width_, height_, kTooLarge);
        const QSize target = ReducedSize(width_, height_, fitSize);
        channels_ = format == QImage::Format_Grayscale8 ? 1 : 4;
        reducing_ = target != QSize(int(width_), int(height_));
        if (!reducing_) {
            image_ = NewPicture(width_, height_, format, kTooLarge);
            image_.fill(0);
            return;
        }
        targetWidth_ = target.width();
        targetHeight_ = target.height();
        image_ = NewPicture(
            targetWidth_, targetHeight_,
            channels_ == 1 ? QImage::Format_Grayscale8 : QImage::Format_ARGB32_Premultiplied,
            kTooLarge);
        columns_ = Weights(width_, targetWidth_);
        rows_ = Weights(height_, targetHeight_);
        sums_.assign(std::size_t(targetWidth_) * targetHeight_ * channels_, 0);
        rowSums_.assign(std::size_t(targetWidth_) * channels_, 0);
        plainSums_.assign(rowSums_.size(), 0);
    }

    // One row of a pass: `count` pixels of picture row y, the first at column x0, then every
    // `step` columns.
    void addPassRow(const std::uint8_t* in, std::uint32_t y, std::uint32_t x0, std::uint32_t step,
                    std::uint32_t count) {
        if (!reducing_) {
            std::uint8_t* out = image_.scanLine(int(y));
            const int bytes = channels_;
            for (std::uint32_t i = 0; i < count; ++i)
                std::memcpy(out + std::size_t(x0 + i * step) * bytes, in + std::size_t(i) * bytes,
                            bytes);
            return;
        }
        std::fill(rowSums_.begin(), rowSums_.end(), 0);
        std::fill(plainSums_.begin(), plainSums_.end(), 0);
        switch (format_) {
            case QImage::Format_Grayscale8:
                SumPassRow<1>(in, x0, step, count,
                              [](const std::uint8_t* p, std::uint32_t* v) { v[0] = p[0]; });
                break;
            case QImage::Format_RGB32:
                SumPassRow<4>(in, x0, step, count, [](const std::uint8_t* p, std::uint32_t* v) {
                    v[0] = p[0], v[1] = p[1], v[2] = p[2], v[3] = 255;
                });
                break;
            default:
                SumPassRow<4>(in, x0, step, count, [](const std::uint8_t* p, std::uint32_t* v) {
                    QRgb c;
                    std::memcpy(&c, p, 4);
                    c = qPremultiply(c);
                    v[0] = c & 0xFF, v[1] = (c >> 8) & 0xFF, v[2] = (c >> 16) & 0xFF,
                    v[3] = c >> 24;
                });
                break;
        }
        // A pixel wholly inside one target pixel weighs the target's width: summed plainly, and
        // weighted once here.
        const std::uint64_t whole = std::uint64_t(targetWidth_);
        for (std::size_t k = 0; k < rowSums_.size(); ++k) rowSums_[k] += plainSums_[k] * whole;
        const Weight& h = rows_[y];
        addRowSums(h.target, h.first);
        if (h.second) addRowSums(h.target + 1, h.second);
    }

    // Channel values of a pass row's pixels into this row's sums.
    template <int Channels, typename Values>
    void SumPassRow(const std::uint8_t* in, std::uint32_t x0, std::uint32_t step,
                    std::uint32_t count, Values values) {
        std::uint32_t v[Channels];
        for (std::uint32_t i = 0; i < count; ++i, in += Channels) {
            const Weight& w = columns_[x0 + i * step];
            values(in, v);
            const std::size_t at = std::size_t(w.target) * Channels;
            if (w.second == 0) {
                for (int k = 0; k < Channels; ++k) plainSums_[at + k] += v[k];
                continue;
            }
            for (int k = 0; k < Channels; ++k) {
                rowSums_[at + k] += std::uint64_t{v[k]} * w.first;
                rowSums_[at + Channels + k] += std::uint64_t{v[k]} * w.second;
            }
        }
    }

    // Every target pixel gathered width * height units of weight.
    QImage finish() {
        if (!reducing_) return std::move(image_);
        const double scale = 1.0 / (double(width_) * double(height_));
        for (int i = 0; i < targetHeight_; ++i) {
            const std::uint64_t* s = sums_.data() + std::size_t(i) * targetWidth_ * channels_;
            std::uint8_t* out = image_.scanLine(i);
            if (channels_ == 1) {
                // The sums are never negative: adding 0.5 and truncating rounds to nearest, as
                // the row reducer does.
                for (int j = 0; j < targetWidth_; ++j)
                    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
                    out[j] = static_cast<std::uint8_t>(double(s[j]) * scale + 0.5);
                continue;
            }
            auto* argb = reinterpret_cast<QRgb*>(out);
            for (int j = 0; j < targetWidth_; ++j, s += 4) {
                auto channel = [&](int k) {
                    // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative, as above
                    return static_cast<std::uint32_t>(double(s[k]) * scale + 0.5);
                };
                argb[j] = (channel(3) << 24) | (channel(2) << 16) | (channel(1) << 8) | channel(0);
            }
        }
        if (format_ == QImage::Format_RGB32) image_.reinterpretAsFormat(QImage::Format_RGB32);
        return std::move(image_);
    }

  private:
    // Source pixel p covers [p * t, (p + 1) * t) and target pixel q covers [q * n, (q + 1) * n),
    // n the source's and t the target's size on the axis; a source pixel overlaps at most two.
    struct Weight {
        int target = 0;
        std::uint64_t first = 0;   // overlap with `target`
        std::uint64_t second = 0;  // overlap with `target + 1`
    };
    static std::vector<Weight> Weights(std::uint64_t n, std::uint64_t t) {
        std::vector<Weight> weights(static_cast<std::size_t>(n));
        for (std::uint64_t p = 0; p < n; ++p) {
            const std::uint64_t begin = p * t;
            const std::uint64_t end = begin + t;
            const std::uint64_t q = begin / n;
            Weight& w = weights[static_cast<std::size_t>(p)];
            w.target = static_cast<int>(q);
            w.first = std::min(end, (q + 1) * n) - begin;
            w.second = end - begin - w.first;
        }
        return weights;
    }

    void addRowSums(int targetRow, std::uint64_t weight) {
        std::uint64_t* out = sums_.data() + std::size_t(targetRow) * targetWidth_ * channels_;
        for (std::size_t k = 0; k < rowSums_.size(); ++k) out[k] += rowSums_[k] * weight;
    }

    std::uint32_t width_;
    std::uint32_t height_;
    QImage::Format format_;
    int channels_ = 4;
    bool reducing_ = false;
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    QImage image_;
    std::vector<Weight> columns_;
    std::vector<Weight> rows_;
    std::vector<std::uint64_t> sums_;       // per target pixel and channel
    std::vector<std::uint64_t> rowSums_;    // of the pass row being added
    std::vector<std::uint64_t> plainSums_;  // its pixels that lie wholly in one target pixel
};

QImage ReadAdam7(PngDecoder& decoder, QImage::Format format, QSize fitSize) {
    const PngHeader& header = decoder.header();
    Adam7Picture picture =
        Named("png.out-of-memory", [&] { return Adam7Picture(header, format, fitSize); });
    const int stored = header.storedPixelBytes;  // only when reducing
    const std::size_t rowBytes =
        std::size_t(header.width) * (stored                                ? stored
                                     : format == QImage::Format_Grayscale8 ? 1
                                                                           : 4);
    std::vector<QRgb> pixels(stored ? header.width : 0);
    auto add = [&](const std::uint8_t* row, std::uint64_t tag) {
        const int pass = static_cast<int>(tag % 8);
        const std::uint32_t count = PNG_PASS_COLS(header.width, pass);
        if (stored) {
            StoredToPixels(row, stored, pixels, count);
            row = reinterpret_cast<const std::uint8_t*>(pixels.data());
        }
        picture.addPassRow(row, static_cast<std::uint32_t>(tag / 8), PNG_COL_FROM_PASS_COL(0, pass),
                           1u << PNG_PASS_COL_SHIFT(pass), count);
    };
    // Summing is a good part of the work when reducing: it runs beside the decoding.
    std::vector<std::uint8_t> direct;
    std::optional<RowPipeline> pipeline;
    if (picture.reducing())
        pipeline.emplace(rowBytes, add);
    else
        direct.resize(rowBytes);
    for (int pass = 0; pass < 7; ++pass) {
        const std::uint32_t columns = PNG_PASS_COLS(header.width, pass);
        const std::uint32_t rows = PNG_PASS_ROWS(header.height, pass);
        if (columns == 0 || rows == 0) continue;  // libpng skips the empty passes too
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint64_t tag = std::uint64_t{PNG_ROW_FROM_PASS_ROW(r, pass)} * 8 + pass;
            std::uint8_t* row = pipeline ? pipeline->row() : direct.data();
            decoder.read(row);
            if (pipeline)
                pipeline->commit(tag);
            else
                add(row, tag);
        }
    }
    if (pipeline) pipeline->finish();
    pipeline.reset();
    return picture.finish();
}

}  // namespace

QImage ReadPng(const PictureInput& in) {
    PngDecoder decoder(*in.source, in.fitSize);
    const PngHeader& header = decoder.header();
    // Deflate turns a byte into at most 1032 (a 258-byte match in two bits), so a file too small
    // to hold its lines would fail anyway: fail before the picture is allocated, not after.
    if (header.storedBytes > kMaxInflateRatio * in.source->size() + 1024)
        throw PictureError(kInvalid, "png.data-too-short-for-size");

    const QImage::Format format = header.output == Output::Grey   ? QImage::Format_Grayscale8
                                  : header.output == Output::Argb ? QImage::Format_ARGB32
                                                                  : QImage::Format_RGB32;
    // A picture turned by its orientation is decoded for the box as it is stored.
    const QSize storedBox = header.orientation.storedBox(in.fitSize);
    if (header.interlaced) return header.orientation.upright(ReadAdam7(decoder, format, storedBox));
    RowReducer reducer = Named("png.out-of-memory", [&] {
        return RowReducer(header.width, header.height, format, storedBox, kTooLarge);
    });
    if (reducer.reducing()) {
        // Reducing runs beside the decoding; at full size the rows go straight into the picture.
        std::vector<QRgb> pixels(header.storedPixelBytes ? header.width : 0);
        auto reduce = [&](const std::uint8_t* row, std::uint64_t) {
            if (header.storedPixelBytes == 0) {
                reducer.repeatRow(row, 1);
                return;
            }
            StoredToPixels(row, header.storedPixelBytes, pixels, pixels.size());
            reducer.repeatRow(reinterpret_cast<const std::uint8_t*>(pixels.data()), 1);
        };
        const std::size_t rowBytes =
            std::size_t(header.width) * (header.storedPixelBytes         ? header.storedPixelBytes
                                         : header.output == Output::Grey ? 1
                                                                         : 4);
        RowPipeline pipeline(rowBytes, reduce);
        for (png_uint_32 y = 0; y < header.height; ++y) {
            decoder.read(pipeline.row());
            pipeline.commit();
        }
        pipeline.finish();
        return header.orientation.upright(reducer.finish());
    }
    for (png_uint_32 y = 0; y < header.height; ++y) {
        decoder.read(reducer.row());
        reducer.commit();
    }
    // png_read_end is skipped on purpose: chunks after the image data cannot change the
    // picture, so damage there should not lose it.
    return header.orientation.upright(reducer.finish());
}

}  // namespace pw
