// SPDX-License-Identifier: MIT
// Loading a 6000 x 4000 24-bit bitmap and pixmap through the picture loader, beside ImageMagick
// decoding the same bitmap, so the ratio can be read off one run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QImage>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "pictures/PictureFile.h"
#include "support/ByteWriter.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Smooth gradients with a little noise, so nothing compresses or caches unusually well.
void PhotoLikePixel(int x, int y, std::uint8_t rgb[3]) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    const int noise = static_cast<int>(h % 17) - 8;
    const double fx = x / double(kWidth), fy = y / double(kHeight);
    const double base[3] = {200 * fx + 40 * std::sin(fy * 9), 180 * fy + 50 * std::cos(fx * 7),
                            120 + 100 * std::sin((fx + fy) * 5)};
    for (int c = 0; c < 3; ++c) {
        const int v = static_cast<int>(base[c]) + noise;
        rgb[c] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

using pw::test::Put32;

struct Inputs {
    std::vector<std::uint8_t> bmp;
    std::vector<std::uint8_t> ppm;
    std::string bmpPath;
    std::string ppmPath;

    Inputs() {
        const std::size_t rowBytes = (std::size_t{kWidth} * 3 + 3) / 4 * 4;
        bmp.assign(54 + rowBytes * kHeight, 0);
        bmp[0] = 'B';
        bmp[1] = 'M';
        Put32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
        Put32(bmp, 10, 54);
        Put32(bmp, 14, 40);
        Put32(bmp, 18, kWidth);
        Put32(bmp, 22, kHeight);
        bmp[26] = 1;
        bmp[28] = 24;
        const std::string header =
            "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        ppm.assign(header.begin(), header.end());
        ppm.resize(header.size() + std::size_t{kWidth} * kHeight * 3);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* bmpRow = bmp.data() + 54 + rowBytes * (kHeight - 1 - y);
            std::uint8_t* ppmRow = ppm.data() + header.size() + std::size_t{kWidth} * 3 * y;
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t rgb[3];
                PhotoLikePixel(x, y, rgb);
                const std::size_t at = std::size_t{3} * x;
                bmpRow[at] = rgb[2];
                bmpRow[at + 1] = rgb[1];
                bmpRow[at + 2] = rgb[0];
                ppmRow[at] = rgb[0];
                ppmRow[at + 1] = rgb[1];
                ppmRow[at + 2] = rgb[2];
            }
        }
        const std::string stem = pw::bench::BenchPath("own");
        bmpPath = stem + ".bmp";
        ppmPath = stem + ".ppm";
        std::ofstream(bmpPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
        std::ofstream(ppmPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(ppm.data()), std::streamsize(ppm.size()));
    }
    ~Inputs() {
        std::remove(bmpPath.c_str());
        std::remove(ppmPath.c_str());
    }
};

const Inputs& TheInputs() {
    static const Inputs inputs;
    return inputs;
}

void LoadPicture(benchmark::State& state, const char* name, const std::vector<std::uint8_t>& in) {
    for (auto _ : state) {
        QImage image = pw::DecodePicture(name, pw::ByteView(in.data(), in.size()));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
}

void BM_LoadBmp(benchmark::State& state) { LoadPicture(state, "x.bmp", TheInputs().bmp); }
void BM_LoadPpm(benchmark::State& state) { LoadPicture(state, "x.ppm", TheInputs().ppm); }

// ImageMagick decoding the same file and writing nothing of note; the real binary when it is
// there, so no wrapper script's start-up is counted.
void ImageMagick(benchmark::State& state, const std::string& path) {
    const char* convert =
        std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
    const std::string command = std::string(convert) + " '" + path + "' ppm:/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
}

void BM_ImageMagickBmp(benchmark::State& state) { ImageMagick(state, TheInputs().bmpPath); }
void BM_ImageMagickPpm(benchmark::State& state) { ImageMagick(state, TheInputs().ppmPath); }

BENCHMARK(BM_LoadBmp)->Name("BM_LoadPicture/bmp")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageMagickBmp)
    ->Name("BM_ImageMagick/bmp")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoadPpm)->Name("BM_LoadPicture/ppm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageMagickPpm)
    ->Name("BM_ImageMagick/ppm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
