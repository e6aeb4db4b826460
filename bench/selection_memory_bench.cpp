// SPDX-License-Identifier: MIT
// Selecting a large picture as the window does it (read the file, decode it for the picture box,
// hand it to the box, paint once): the time, and how far the selection raises the process's
// peak memory. The peak is reset before each measured selection (/proc/self/clear_refs, 5), so
// the counters show this selection's growth alone:
//   growth_MB        peak resident memory during the selection, above what was resident before;
//   file_MB          the file's bytes, which the loader reads whole;
//   beyond_file_MB   growth_MB less file_MB, what decoding and showing cost;
//   target_MB        four times the box-sized image, plus 32 MB.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <png.h>
#include <stdlib.h>
#include <tiffio.h>

#include <QApplication>
#include <QPixmap>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchApplication.h"
#include "BenchFolder.h"
#include "RgbEncoders.h"
#include "app/PictureBox.h"
#include "pictures/PictureFile.h"
#include "support/ByteWriter.h"

namespace {

constexpr int kBoxWidth = 689;
constexpr int kBoxHeight = 468;

using pw::bench::EnsureApplication;

using pw::test::Put16;
using pw::test::Put32;

// The pictures, written once per run into a private temporary folder removed at exit.
class Files {
  public:
    ~Files() {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // 10000 x 10000 pixels, 24 bits, smooth gradients: 300 MB.
    const std::string& Bmp100Megapixels() {
        return Make(bmp_, "photo.bmp", [](std::ofstream& out) {
            constexpr int w = 10000, h = 10000;
            const std::size_t rowBytes = (w * 3 + 3) / 4 * 4;
            std::vector<std::uint8_t> header(54, 0);
            header[0] = 'B';
            header[1] = 'M';
            Put32(header, 2, static_cast<std::uint32_t>(54 + rowBytes * h));
            Put32(header, 10, 54);
            Put32(header, 14, 40);
            Put32(header, 18, w);
            Put32(header, 22, h);
            Put16(header, 26, 1);
            Put16(header, 28, 24);
            out.write(reinterpret_cast<const char*>(header.data()), 54);
            std::vector<char> row(rowBytes, 0);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    row[3 * x] = char((x * 255) / w);
                    row[3 * x + 1] = char((y * 255) / h);
                    row[3 * x + 2] = char(((x ^ y) >> 4) & 0xFF);
                }
                out.write(row.data(), static_cast<std::streamsize>(row.size()));
            }
        });
    }

    // 16000 x 16000, 8-bit RLE, ending at once: 64 bytes.
    const std::string& TinyRleBmp() {
        return Make(rleBmp_, "tiny.bmp", [](std::ofstream& out) {
            std::vector<std::uint8_t> b(64, 0);
            b[0] = 'B';
            b[1] = 'M';
            Put32(b, 2, 64);
            Put32(b, 10, 62);
            Put32(b, 14, 40);
            Put32(b, 18, 16000);
            Put32(b, 22, 16000);
            Put16(b, 26, 1);
            Put16(b, 28, 8);
            Put32(b, 30, 1);
            Put32(b, 46, 2);
            Put32(b, 54, 0x00808080);
            b[63] = 1;
            out.write(reinterpret_cast<const char*>(b.data()), 64);
        });
    }

    // 16000 x 16000 grey, run-length encoded: about 4 MB.
    const std::string& RleTga() {
        return Make(tga_, "grey.tga", [](std::ofstream& out) {
            constexpr int size = 16000;
            std::vector<std::uint8_t> h(18, 0);
            h[2] = 11;  // run-length encoded grey
            Put16(h, 12, size);
            Put16(h, 14, size);
            h[16] = 8;
            out.write(reinterpret_cast<const char*>(h.data()), 18);
            std::vector<char> row;
            for (int x = 0; x < size; x += 128) {
                row.push_back(char(0x80 | (std::min(128, size - x) - 1)));
                row.push_back(char(0x80));
            }
            for (int y = 0; y < size; ++y)
                out.write(row.data(), static_cast<std::streamsize>(row.size()));
        });
    }

    // 10000 x 10000 RGB, the same gradients, deflated quickly; plain or interlaced.
    const std::string& Png100Megapixels() { return Png(png_, "photo.png", PNG_INTERLACE_NONE); }
    const std::string& InterlacedPng100Megapixels() {
        return Png(interlacedPng_, "interlaced.png", PNG_INTERLACE_ADAM7);
    }
    const std::string& Png(std::string& path, const char* name, int interlace) {
        return Make(path, name, [interlace](std::ofstream& out) {
            constexpr int w = 10000, h = 10000;
            Write(out, pw::bench::EncodePng(w, h, interlace, 1, [](std::uint8_t* row, int y) {
                      GradientRow(row, w, y, h);
                  }));
        });
    }

    // A 16000 x 16000 screen holding one 1 x 1 frame: 35 bytes.
    const std::string& TinyGif() {
        return Make(gif_, "tiny.gif", [](std::ofstream& out) {
            const std::uint8_t gif[] = {'G',  'I',  'F', '8', '9',  'a',  0x80, 0x3E, 0x80,
                                        0x3E, 0x80, 0,   0,   0xFF, 0xFF, 0xFF, 0,    0,
                                        0,    0x2C, 0,   0,   0,    0,    1,    0,    1,
                                        0,    0,    2,   2,   0x44, 0x01, 0,    0x3B};
            out.write(reinterpret_cast<const char*>(gif), sizeof gif);
        });
    }

    // 10000 x 10000 RGB in strips of 16 rows, deflated: about 100 MB.
    const std::string& Tiff100Megapixels() {
        return Make(tiff_, "photo.tif", [this](std::ofstream& out) {
            out.close();  // libtiff writes the file itself
            constexpr int w = 10000, h = 10000;
            pw::bench::WriteRgbTiff(TheFolder() + "/photo.tif", w, h, COMPRESSION_ADOBE_DEFLATE, 16,
                                    [](std::uint8_t* row, int y) { GradientRow(row, w, y, h); });
        });
    }

    // 6000 x 4000, the same gradients, quality 90: a camera's photograph.
    const std::string& Jpeg24Megapixels() {
        return Make(jpeg_, "photo.jpg", [](std::ofstream& out) {
            constexpr int w = 6000, h = 4000;
            Write(out, pw::bench::EncodeJpeg(
                           w, h, 90, [](std::uint8_t* row, int y) { GradientRow(row, w, y, h); }));
        });
    }

  private:
    static void Write(std::ofstream& out, const std::vector<std::uint8_t>& bytes) {
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    static void GradientRow(std::uint8_t* row, int w, int y, int h) {
        for (int x = 0; x < w; ++x) {
            row[3 * x] = std::uint8_t((x * 255) / w);
            row[3 * x + 1] = std::uint8_t((y * 255) / h);
            row[3 * x + 2] = std::uint8_t(((x ^ y) >> 4) & 0xFF);
        }
    }

    const std::string& TheFolder() const { return folder_; }

    template <typename Write>
    const std::string& Make(std::string& path, const char* name, Write write) {
        if (!path.empty()) return path;
        if (folder_.empty()) {
            folder_ = (pw::bench::BenchFolder() / "selection").string();
            std::filesystem::create_directories(folder_);
        }
        path = folder_ + "/" + name;
        std::ofstream out(path, std::ios::binary);
        write(out);
        return path;
    }

    std::string folder_;
    std::string bmp_, rleBmp_, tga_, png_, interlacedPng_, tiff_, jpeg_, gif_;
};

Files& TheFiles() {
    static Files files;
    return files;
}

double StatusMB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
    return 0;
}

void ResetPeak() {
    malloc_trim(0);  // memory freed earlier must not hide this selection's growth
    std::ofstream("/proc/self/clear_refs") << "5";
}

// What a selection does to the picture box.
void Select(const std::string& path, pw::app::PictureBox& box, QPixmap& target) {
    box.setPicture(pw::ReadPictureFile(path, box.deviceSize()));
    box.render(&target);
}

void BM_SelectLargePicture(benchmark::State& state, const std::string& (Files::*file)()) {
    EnsureApplication();
    const std::string& path = (TheFiles().*file)();
    pw::app::PictureBox box;
    box.resize(kBoxWidth, kBoxHeight);
    QPixmap target(box.size());

    ResetPeak();
    const double before = StatusMB("VmRSS");
    Select(path, box, target);
    const double growth = StatusMB("VmHWM") - before;
    box.setPicture(QImage());

    for (auto _ : state) Select(path, box, target);

    const double fileMB = double(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    const double boxImageMB = double(kBoxWidth) * kBoxHeight * 4 / (1024.0 * 1024.0);
    state.counters["growth_MB"] = growth;
    state.counters["file_MB"] = fileMB;
    state.counters["beyond_file_MB"] = growth - fileMB;
    state.counters["target_MB"] = 4 * boxImageMB + 32;
}

BENCHMARK_CAPTURE(BM_SelectLargePicture, bmp_100_megapixels, &Files::Bmp100Megapixels)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SelectLargePicture, rle_bmp_64_bytes, &Files::TinyRleBmp)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SelectLargePicture, rle_tga_16000, &Files::RleTga)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

namespace {

BENCHMARK_CAPTURE(BM_SelectLargePicture, png_100_megapixels, &Files::Png100Megapixels)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SelectLargePicture, interlaced_png_100_megapixels,
                  &Files::InterlacedPng100Megapixels)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SelectLargePicture, gif_35_bytes, &Files::TinyGif)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SelectLargePicture, tiff_100_megapixels, &Files::Tiff100Megapixels)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SelectLargePicture, jpeg_24_megapixels, &Files::Jpeg24Megapixels)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
