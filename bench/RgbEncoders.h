// SPDX-License-Identifier: MIT
#pragma once
// The JPEG, PNG, GIF and TIFF encoders the benchmarks make their pictures with. Rows of 8-bit RGB
// are asked for one at a time, so a 100-megapixel picture is never held whole while it is encoded.

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
// clang-format off
#include <jpeglib.h>  // needs FILE and size_t declared first
// clang-format on

namespace pw::bench {

// Fills `row` (3 * width bytes) with picture row y.
using RgbRowSource = std::function<void(std::uint8_t* row, int y)>;

// `progressive` writes libjpeg's standard progression; `full` keeps the colour at full
// resolution (4:4:4) instead of halving it both ways (4:2:0).
inline std::vector<std::uint8_t> EncodeJpeg(int width, int height, int quality,
                                            const RgbRowSource& source, bool progressive = false,
                                            bool full = false) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    if (full) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    while (c.next_scanline < c.image_height) {
        source(row.data(), static_cast<int>(c.next_scanline));
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

// `interlace` is PNG_INTERLACE_NONE or PNG_INTERLACE_ADAM7; `level` the zlib level. With a
// `depth` of 16 the source writes big-endian 16-bit samples, six bytes a pixel.
inline std::vector<std::uint8_t> EncodePng(int width, int height, int interlace, int level,
                                           const RgbRowSource& source, int depth = 8) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png encode failed");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 depth, PNG_COLOR_TYPE_RGB, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    std::vector<std::uint8_t> row(std::size_t(width) * 3 * std::size_t(depth / 8));
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            source(row.data(), y);
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Writes an 8-bit RGB TIFF to `path` (libtiff writes through a file) with `compression`, in
// strips of `rowsPerStrip` rows (0: libtiff's default size). Deflate is at its quickest level.
inline void WriteRgbTiff(const std::string& path, int width, int height, int compression,
                         std::uint32_t rowsPerStrip, const RgbRowSource& source) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) throw std::runtime_error("cannot write " + path);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                 rowsPerStrip ? rowsPerStrip : TIFFDefaultStripSize(tiff, 0));
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        source(row.data(), y);
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
}

// A GIF of one image coloured from the 6 x 7 x 6 cube (index r * 42 + g * 6 + b of levels 0-5,
// 0-6, 0-5); `indexes(y, line)` fills the cube indexes of picture row y. An interlaced image is
// written in the order of its passes.
using GifRowSource = std::function<void(int y, std::vector<GifPixelType>& line)>;
inline std::vector<std::uint8_t> EncodeCubeGif(int width, int height, bool interlaced,
                                               const GifRowSource& indexes) {
    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* file, const GifByteType* data, int length) {
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(file->UserData);
            bytes->insert(bytes->end(), data, data + length);
            return length;
        },
        &error);
    GifColorType colors[256] = {};
    for (int i = 0; i < 252; ++i)
        colors[i] = {static_cast<GifByteType>(i / 42 * 51),
                     static_cast<GifByteType>(i / 6 % 7 * 42),
                     static_cast<GifByteType>(i % 6 * 51)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr);
    std::vector<int> order;
    if (interlaced) {
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < height; y += step) order.push_back(y);
    } else {
        for (int y = 0; y < height; ++y) order.push_back(y);
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (int y : order) {
        indexes(y, line);
        EGifPutLine(gif, line.data(), width);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

}  // namespace pw::bench
