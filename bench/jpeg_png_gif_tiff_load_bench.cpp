// SPDX-License-Identifier: MIT
// Loading a 6000 x 4000 photo-like picture through the picture loader, beside a plain
// libjpeg-turbo decode of the same bytes into 32-bit pixels. The inputs are generated once, in
// memory (or in a temporary file for libtiff, which writes through a file).
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "RgbEncoders.h"
#include "pictures/PictureFile.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
const QSize kPictureBox(689, 468);

using Bytes = std::vector<std::uint8_t>;

// Smooth gradients with a little noise: compresses like a photo, not like a flat test card.
const Bytes& SourceRgb() {
    static const Bytes rgb = [] {
        Bytes out(std::size_t{kWidth} * kHeight * 3);
        std::uint32_t seed = 12345;
        std::uint8_t* p = out.data();
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>((seed >> 24) & 15) - 8;
                const int r = x * 255 / kWidth, g = y * 255 / kHeight;
                const int b = ((x + y) / 40) % 2 ? 200 - g / 2 : 60 + r / 3;
                for (int v : {r, g, b})
                    *p++ = static_cast<std::uint8_t>(std::clamp(v + noise, 0, 255));
            }
        }
        return out;
    }();
    return rgb;
}

void CopyRow(std::uint8_t* row, int y) {
    const std::size_t stride = std::size_t{kWidth} * 3;
    std::copy_n(SourceRgb().data() + std::size_t(y) * stride, stride, row);
}

const Bytes& JpegBytes() {
    static const Bytes bytes = pw::bench::EncodeJpeg(kWidth, kHeight, 90, CopyRow);
    return bytes;
}

const Bytes& PngBytes() {
    static const Bytes bytes =
        pw::bench::EncodePng(kWidth, kHeight, PNG_INTERLACE_NONE, 6, CopyRow);
    return bytes;
}

// The picture quantised to the colour cube without dithering.
const Bytes& GifBytes() {
    static const Bytes bytes = pw::bench::EncodeCubeGif(
        kWidth, kHeight, false, [](int y, std::vector<GifPixelType>& line) {
            const std::uint8_t* p = SourceRgb().data() + static_cast<std::size_t>(y) * kWidth * 3;
            for (int x = 0; x < kWidth; ++x, p += 3)
                line[x] = static_cast<GifPixelType>((p[0] * 6 / 256) * 42 + (p[1] * 7 / 256) * 6 +
                                                    p[2] * 6 / 256);
        });
    return bytes;
}

// LZW, in strips of libtiff's default size, as most writers make them.
const Bytes& TiffBytes() {
    static const Bytes bytes = [] {
        const std::string path = pw::bench::BenchPath("photo.tif");
        pw::bench::WriteRgbTiff(path, kWidth, kHeight, COMPRESSION_LZW, 0, CopyRow);
        std::ifstream in(path, std::ios::binary);
        Bytes out((std::istreambuf_iterator<char>(in)), {});
        std::remove(path.c_str());
        return out;
    }();
    return bytes;
}

// Inputs are made on first use, so that running other benchmarks does not pay for them.
void Load(benchmark::State& state, const char* path, const Bytes& (*input)(), QSize fit) {
    const Bytes& bytes = input();
    for (auto _ : state) {
        QImage image = pw::DecodePicture(path, bytes, fit);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

// The floor for a full-size load: libjpeg-turbo straight into a fresh 32-bit buffer.
void PlainLibjpegDecode(benchmark::State& state) {
    const Bytes& bytes = JpegBytes();
    for (auto _ : state) {
        jpeg_decompress_struct d{};
        jpeg_error_mgr err{};
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, bytes.data(), bytes.size());
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&d);
        const std::size_t stride = std::size_t{d.output_width} * 4;
        std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[stride * d.output_height]);
        JSAMPROW rows[16];
        while (d.output_scanline < d.output_height) {
            const unsigned n = std::min<unsigned>(d.output_height - d.output_scanline, 16);
            for (unsigned i = 0; i < n; ++i)
                rows[i] = pixels.get() + (d.output_scanline + i) * stride;
            jpeg_read_scanlines(&d, rows, n);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(pixels.get());
    }
}

BENCHMARK(PlainLibjpegDecode)->Name("BM_PlainLibjpegDecode")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, jpg, "x.jpg", JpegBytes, QSize())
    ->Name("BM_LoadPicture/jpg")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, jpg_fit, "x.jpg", JpegBytes, kPictureBox)
    ->Name("BM_LoadPicture/jpg_fit")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, png, "x.png", PngBytes, QSize())
    ->Name("BM_LoadPicture/png")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, gif, "x.gif", GifBytes, QSize())
    ->Name("BM_LoadPicture/gif")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, tif, "x.tif", TiffBytes, QSize())
    ->Name("BM_LoadPicture/tif")
    ->Unit(benchmark::kMillisecond);

}  // namespace
