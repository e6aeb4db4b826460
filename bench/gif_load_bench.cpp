// SPDX-License-Identifier: MIT
// Loading a 4000 x 4000 photo-like GIF file, interlaced and not, to the picture box, beside
// giflib's own DGifGetLine loop over the same file into the same reduction.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "BenchFolder.h"
#include "RgbEncoders.h"
#include "pictures/Readers.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/kit/RowReducer.h"
#include "platform/ReadOnlyFile.h"

namespace {

constexpr int kSide = 4000;
const QSize kPictureBox(689, 468);

using Bytes = std::vector<std::uint8_t>;

std::string Written(const std::string& name, const Bytes& bytes) {
    std::string path = pw::bench::BenchPath(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Smooth gradients with noise, quantised to the colour cube without dithering (the noise stands
// in for dithering): compresses like a photo, not like a flat test card.
Bytes MakeGif(bool interlaced) {
    return pw::bench::EncodeCubeGif(
        kSide, kSide, interlaced, [](int y, std::vector<GifPixelType>& line) {
            std::uint32_t seed = 12345u + static_cast<std::uint32_t>(y) * 2654435761u;
            for (int x = 0; x < kSide; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>((seed >> 24) & 63) - 32;
                const int r = x * 255 / kSide, g = y * 255 / kSide;
                const int b = ((x + y) / 40) % 2 ? 200 - g / 2 : 60 + r / 3;
                auto level = [noise](int v, int steps) {
                    return std::clamp(v + noise, 0, 255) * steps / 256;
                };
                line[x] =
                    static_cast<GifPixelType>(level(r, 6) * 42 + level(g, 7) * 6 + level(b, 6));
            }
        });
}

// The files are made on first use, so that running other benchmarks does not pay for them.
const std::string& PlainFile() {
    static const std::string path = Written("photo.gif", MakeGif(false));
    return path;
}

const std::string& InterlacedFile() {
    static const std::string path = Written("interlaced.gif", MakeGif(true));
    return path;
}

// What this process has read through system calls so far.
std::uint64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// The reader over the file, as the loader gives it: `read` is what it read of the file, as a
// multiple of the file's size.
void BM_GifToBox(benchmark::State& state, const std::string& (*file)()) {
    const std::string& path = file();
    std::uint64_t size = 0;
    std::uint64_t read = 0;
    for (auto _ : state) {
        pw::FileSource source(pw::ReadOnlyFile::Open(path));
        size = source.size();
        const std::uint64_t before = BytesReadSoFar();
        QImage image = pw::ReadGif(pw::PictureInput{&source, path, kPictureBox});
        benchmark::DoNotOptimize(image.constBits());
        read = BytesReadSoFar() - before;
    }
    state.counters["read"] = double(read) / double(size);
    state.counters["MB"] = double(size) / 1e6;
}

// giflib's line loop: every row through DGifGetLine, through the palette, into the same
// reduction to the box (rows in the order the file stores them; the reduction's cost does not
// depend on their order).
void BM_GiflibLineLoop(benchmark::State& state, const std::string& (*file)()) {
    const std::string& path = file();
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        GifRecordType record;
        while (DGifGetRecordType(gif, &record) == GIF_OK && record != IMAGE_DESC_RECORD_TYPE) {
        }
        DGifGetImageDesc(gif);
        const int width = gif->Image.Width, height = gif->Image.Height;
        QRgb palette[256] = {};
        const ColorMapObject* map = gif->SColorMap;
        for (int i = 0; i < map->ColorCount; ++i)
            palette[i] = qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
        pw::RowReducer reducer(width, height, QImage::Format_RGB32, kPictureBox, "too large");
        std::vector<GifPixelType> line(static_cast<std::size_t>(width));
        for (int y = 0; y < height; ++y) {
            if (DGifGetLine(gif, line.data(), width) != GIF_OK)
                state.SkipWithError("giflib failed");
            auto* out = reinterpret_cast<QRgb*>(reducer.row());
            for (int x = 0; x < width; ++x) out[x] = palette[line[x]];
            reducer.commit();
        }
        QImage image = reducer.finish();
        benchmark::DoNotOptimize(image.constBits());
        DGifCloseFile(gif, &error);
    }
}

BENCHMARK_CAPTURE(BM_GifToBox, plain, PlainFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GiflibLineLoop, plain, PlainFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GifToBox, interlaced, InterlacedFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GiflibLineLoop, interlaced, InterlacedFile)->Unit(benchmark::kMillisecond);

}  // namespace
