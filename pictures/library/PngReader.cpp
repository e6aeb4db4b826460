// PNG over libpng, read from memory. libpng reports errors by longjmp to png_jmpbuf; the two
// steps that call into libpng hold no C++ object with a destructor, and the image and its row
// table are allocated between them, outside any setjmp scope.
#include <png.h>

#include <QtEndian>
#include <cstring>

#include "pictures/Readers.h"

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
void OnWarning(png_structp, png_const_charp) {}

enum class Output { Grey, Rgb, Argb };

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    std::uint64_t storedBytes = 0;  // the filtered lines before any transform
    Output output = Output::Rgb;
    int passes = 1;
    bool tooLarge = false;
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
    png_read_info(png, info);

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
    header.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_size_t expected =
        header.output == Output::Grey ? header.width : 4 * png_size_t{header.width};
    return png_get_rowbytes(png, info) == expected;
}

// Step two: every pass of every line, straight into the image (line by line, so that no row
// table as large as a tall picture is needed).
bool ReadPixels(png_structp png, std::uint8_t* bits, qsizetype stride, png_uint_32 height,
                int passes) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, bits + y * stride, nullptr);
    // png_read_end is skipped on purpose: chunks after the image data cannot change the
    // picture, so damage there should not lose it.
    return true;
}

}  // namespace

QImage ReadPng(const PictureInput& in) {
    PngSource source{in.bytes.data(), in.bytes.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png) throw PictureError(kInvalid);
    png_infop info = png_create_info_struct(png);
    struct Destroyer {
        png_structp& png;
        png_infop& info;
        ~Destroyer() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    } destroyer{png, info};
    if (!info) throw PictureError(kInvalid);
    png_set_read_fn(png, &source, ReadFromMemory);

    PngHeader header;
    if (!ReadHeader(png, info, header)) throw PictureError(header.tooLarge ? kTooLarge : kInvalid);
    // Deflate turns a byte into at most 1032 (a 258-byte match in two bits), so a file too small
    // to hold its lines would fail anyway: fail before the picture is allocated, not after.
    if (header.storedBytes > kMaxInflateRatio * in.bytes.size() + 1024)
        throw PictureError(kInvalid);

    const QImage::Format format = header.output == Output::Grey   ? QImage::Format_Grayscale8
                                  : header.output == Output::Argb ? QImage::Format_ARGB32
                                                                  : QImage::Format_RGB32;
    QImage image = NewPicture(header.width, header.height, format, kTooLarge);
    if (!ReadPixels(png, image.bits(), image.bytesPerLine(), header.height, header.passes))
        throw PictureError(kInvalid);
    return image;
}

}  // namespace pw
