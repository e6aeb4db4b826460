// SPDX-License-Identifier: MIT
// Targa, PCX and SGI loading over a 6000 x 4000 24-bit picture, beside ImageMagick decoding the
// same file (the tool a user would otherwise reach for).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "pictures/PictureFile.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::string ConvertTool() {
    return std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
}

// The pictures are written once per run into a temporary folder, removed at exit.
class Pictures {
  public:
    ~Pictures() {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // The file written by ImageMagick for `name` (its extension is the format), with `options`.
    const std::string& Path(const std::string& name, const std::string& options) {
        auto found = paths_.find(name);
        if (found != paths_.end()) return found->second;
        const std::string path = Folder() + "/" + name;
        const std::string command =
            ConvertTool() + " " + Source() + " " + options + " " + path + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) path_error_ = "cannot run: " + command;
        return paths_.emplace(name, path).first->second;
    }

    const std::vector<std::uint8_t>& Bytes(const std::string& path) {
        auto found = bytes_.find(path);
        if (found != bytes_.end()) return found->second;
        std::ifstream in(path, std::ios::binary);
        return bytes_
            .emplace(path, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}))
            .first->second;
    }

    const std::string& error() const { return path_error_; }

  private:
    const std::string& Folder() {
        if (folder_.empty()) {
            folder_ = (pw::bench::BenchFolder() / "raster").string();
            std::filesystem::create_directories(folder_);
        }
        return folder_;
    }

    // A photograph-like picture: gradients with a little noise (which defeats run-length
    // coding, as real photographs do) and a flat band (where runs pay off).
    const std::string& Source() {
        if (!source_.empty()) return source_;
        source_ = Folder() + "/source.ppm";
        std::ofstream out(source_, std::ios::binary);
        out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        std::vector<char> row(std::size_t(kWidth) * 3);
        std::uint32_t seed = 12345;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise =
                    (y > kHeight / 2 && y < kHeight * 7 / 10) ? 0 : static_cast<int>(seed >> 28);
                char* pixel = row.data() + std::size_t{3} * x;
                pixel[0] = char((x * 255 / kWidth + noise) & 255);
                pixel[1] = char((y * 255 / kHeight + noise) & 255);
                pixel[2] = char(((x + y) * 255 / (kWidth + kHeight) + noise) & 255);
            }
            out.write(row.data(), std::streamsize(row.size()));
        }
        return source_;
    }

    std::string folder_;
    std::string source_;
    std::string path_error_;
    std::map<std::string, std::string> paths_;
    std::map<std::string, std::vector<std::uint8_t>> bytes_;
};

Pictures& ThePictures() {
    static Pictures pictures;
    return pictures;
}

struct Variant {
    const char* label;    // the benchmark's name after the slash
    const char* file;     // the file ImageMagick writes
    const char* options;  // how it writes it
};

const Variant kVariants[] = {
    {"tga", "picture.tga", "-orient top-left -compress None"},
    {"tga_rle", "picture_rle.tga", "-orient top-left -compress RLE"},
    {"pcx", "picture.pcx", "-type truecolor"},
    {"sgi", "picture.sgi", "-compress RLE"},
};

void LoadPicture(benchmark::State& state, const Variant& v) {
    const std::string& path = ThePictures().Path(v.file, v.options);
    const auto& bytes = ThePictures().Bytes(path);
    if (!ThePictures().error().empty() || bytes.empty()) {
        state.SkipWithError(ThePictures().error().c_str());
        return;
    }
    for (auto _ : state) {
        QImage image = pw::DecodePicture(path, pw::ByteView(bytes));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

void ImageMagick(benchmark::State& state, const Variant& v) {
    const std::string& path = ThePictures().Path(v.file, v.options);
    const std::string command = ConvertTool() + " " + path + " ppm:/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("cannot run: " + command).c_str());
            return;
        }
    }
}

int Register() {
    for (const Variant& v : kVariants) {
        benchmark::RegisterBenchmark("", LoadPicture, v)
            ->Name(std::string("BM_LoadPicture/") + v.label)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("", ImageMagick, v)
            ->Name(std::string("BM_ImageMagick/") + v.label)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return 0;
}

const int kRegistered = Register();

}  // namespace
