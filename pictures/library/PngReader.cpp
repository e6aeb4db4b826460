// SPDX-License-Identifier: MIT
// PNG over libpng, read from memory, row by row into a RowReducer, so that only the picture at
// the box's scale and a few rows are held. libpng reports errors by longjmp to png_jmpbuf; the
// small steps that call into libpng hold no C++ object with a destructor, and everything they
// write into is allocated outside any setjmp scope.
#include <png.h>

#include <QtEndian>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "pictures/Orientation.h"
#include "pictures/Readers.h"
#include "pictures/RowReducer.h"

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
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->pos) png_error(png, "file ends too early");
    if (length == 0) return;
    std::memcpy(out, source->data + source->pos, length);
    source->pos += length;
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
    Orientation orientation;  // from the eXIf chunk before the image data
};

// Step one: the header, and the transforms that turn every colour type and depth into 8-bit
// grey, RGB32 or ARGB32 in Qt's byte order.
bool ReadHeader(png_structp png, png_infop info, PngHeader& header) {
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
    // Interlaced pictures are read pass by pass as libpng stores them (no interlace handling,
    // which would need the whole picture to combine the passes in); see Adam7Rows.
    header.interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    png_read_update_info(png, info);
    const png_size_t expected =
        header.output == Output::Grey ? header.width : 4 * png_size_t{header.width};
    return png_get_rowbytes(png, info) == expected;
}

// Step two: the next `count` rows (of the current pass, for an interlaced picture), each into
// `row` in turn.
bool ReadRows(png_structp png, std::uint8_t* row, std::uint64_t count) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (std::uint64_t i = 0; i < count; ++i) png_read_row(png, row, nullptr);
    return true;
}

// One libpng reader over the file, up to its header.
class PngDecoder {
  public:
    explicit PngDecoder(ByteView bytes) : source_{bytes.data(), bytes.size(), 0} {
        h_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
        if (!h_.png) throw PictureError(kInvalid);
        h_.info = png_create_info_struct(h_.png);
        if (!h_.info) throw PictureError(kInvalid);
        png_set_read_fn(h_.png, &source_, ReadFromMemory);
        if (!ReadHeader(h_.png, h_.info, header_))
            throw PictureError(header_.tooLarge ? kTooLarge : kInvalid);
    }

    const PngHeader& header() const { return header_; }
    void read(std::uint8_t* row, std::uint64_t count = 1) {
        if (!ReadRows(h_.png, row, count)) throw PictureError(kInvalid);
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
// the picture takes pixels from up to four of them, so the rows cannot come in order from one
// reader without holding the earlier passes whole. Instead each pass gets its own reader over
// the same bytes, which first reads (and drops) the passes before its own; then each picture
// row takes the next row of every pass it has pixels from. The passes before the last are half
// the picture, so this decodes about twice over, and holds seven readers and a row each.
class Adam7Rows {
  public:
    // `first` has read the header and serves the first pass.
    Adam7Rows(ByteView bytes, PngDecoder& first, int pixelBytes)
        : bytes_(bytes),
          header_(first.header()),
          pixelBytes_(pixelBytes),
          passRow_(std::size_t(header_.width) * pixelBytes),
          first_(first) {}

    void readRow(std::uint32_t y, std::uint8_t* out) {
        for (int pass = 0; pass < 7; ++pass) {
            if (Empty(pass) || !PNG_ROW_IN_INTERLACE_PASS(y, pass)) continue;
            decoder(pass).read(passRow_.data());
            const std::uint32_t columns = PNG_PASS_COLS(header_.width, pass);
            if (pixelBytes_ == 1)
                Scatter<1>(out, columns, pass);
            else
                Scatter<4>(out, columns, pass);
        }
    }

  private:
    template <int PixelBytes>
    void Scatter(std::uint8_t* out, std::uint32_t columns, int pass) const {
        const std::uint8_t* in = passRow_.data();
        for (std::uint32_t i = 0; i < columns; ++i)
            std::memcpy(out + std::size_t(PNG_COL_FROM_PASS_COL(i, pass)) * PixelBytes,
                        in + std::size_t(i) * PixelBytes, PixelBytes);
    }

    // libpng skips the passes that have no pixels, and so does the count here.
    bool Empty(int pass) const {
        return PNG_PASS_COLS(header_.width, pass) == 0 || PNG_PASS_ROWS(header_.height, pass) == 0;
    }

    PngDecoder& decoder(int pass) {
        if (pass == 0) return first_;
        if (!decoders_[pass]) {
            auto decoder = std::make_unique<PngDecoder>(bytes_);
            std::uint64_t before = 0;
            for (int p = 0; p < pass; ++p)
                if (!Empty(p)) before += PNG_PASS_ROWS(header_.height, p);
            decoder->read(passRow_.data(), before);
            decoders_[pass] = std::move(decoder);
        }
        return *decoders_[pass];
    }

    ByteView bytes_;
    PngHeader header_;
    int pixelBytes_;
    std::vector<std::uint8_t> passRow_;
    PngDecoder& first_;
    std::array<std::unique_ptr<PngDecoder>, 7> decoders_;
};

}  // namespace

QImage ReadPng(const PictureInput& in) {
    PngDecoder decoder(in.bytes);
    const PngHeader& header = decoder.header();
    // Deflate turns a byte into at most 1032 (a 258-byte match in two bits), so a file too small
    // to hold its lines would fail anyway: fail before the picture is allocated, not after.
    if (header.storedBytes > kMaxInflateRatio * in.bytes.size() + 1024)
        throw PictureError(kInvalid);

    const QImage::Format format = header.output == Output::Grey   ? QImage::Format_Grayscale8
                                  : header.output == Output::Argb ? QImage::Format_ARGB32
                                                                  : QImage::Format_RGB32;
    RowReducer reducer(header.width, header.height, format,
                       header.orientation.storedBox(in.fitSize), kTooLarge);
    if (header.interlaced) {
        Adam7Rows rows(in.bytes, decoder, header.output == Output::Grey ? 1 : 4);
        for (png_uint_32 y = 0; y < header.height; ++y) {
            rows.readRow(y, reducer.row());
            reducer.commit();
        }
    } else {
        for (png_uint_32 y = 0; y < header.height; ++y) {
            decoder.read(reducer.row());
            reducer.commit();
        }
    }
    // png_read_end is skipped on purpose: chunks after the image data cannot change the
    // picture, so damage there should not lose it.
    return header.orientation.upright(reducer.finish());
}

}  // namespace pw
