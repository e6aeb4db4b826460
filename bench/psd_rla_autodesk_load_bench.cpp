// SPDX-License-Identifier: MIT
// Loading 6000 x 4000 Photoshop, RLA and Autodesk Animator pictures, beside ImageMagick reading
// the same Photoshop file (its RLA coder rejects every file we write, and it has no Autodesk
// Animator coder). The pictures are generated here by small encoders of our own.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "pictures/PictureFile.h"
#include "support/ByteWriter.h"

namespace {

using pw::test::Bytes;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Flat 32 x 32 blocks in red (long runs), a diagonal ramp in green and a busier pattern in
// blue (mostly literals), so both kinds of run are exercised.
std::uint8_t Sample(int channel, int x, int y) {
    switch (channel) {
        case 0:
            return static_cast<std::uint8_t>((x >> 5) * 17 + (y >> 5) * 29);
        case 1:
            return static_cast<std::uint8_t>(x + y);
        default:
            return static_cast<std::uint8_t>((x * y) >> 7);
    }
}

// PackBits as Photoshop writes it: n >= 0 copies n + 1 bytes, n < 0 repeats one byte 1 - n
// times.
void PackBits(const std::uint8_t* in, std::size_t size, Bytes& out) {
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = 1;
        while (i + run < size && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(1 - static_cast<int>(run)));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        std::size_t literal = 0;
        while (i + literal < size && literal < 128 &&
               !(i + literal + 2 < size && in[i + literal] == in[i + literal + 1] &&
                 in[i + literal] == in[i + literal + 2])) {
            ++literal;
        }
        out.push_back(static_cast<std::uint8_t>(literal - 1));
        out.insert(out.end(), in + i, in + i + literal);
        i += literal;
    }
}

// The RLA variant: n >= 0 repeats one byte n + 1 times, n < 0 copies -n bytes.
void RlaRuns(const std::uint8_t* in, std::size_t size, Bytes& out) {
    Bytes packed;
    PackBits(in, size, packed);
    // Same runs, recoded: only the count bytes differ between the two schemes.
    std::size_t i = 0;
    while (i < packed.size()) {
        // NOLINTNEXTLINE(bugprone-signed-char-misuse): the count byte is signed, as in PackBits
        const int n = static_cast<std::int8_t>(packed[i]);
        if (n >= 0) {
            out.push_back(static_cast<std::uint8_t>(-(n + 1)));
            out.insert(out.end(), packed.begin() + static_cast<long>(i + 1),
                       packed.begin() + static_cast<long>(i + 2 + n));
            i += 2 + static_cast<std::size_t>(n);
        } else {
            out.push_back(static_cast<std::uint8_t>(-n));
            out.push_back(packed[i + 1]);
            i += 2;
        }
    }
}

using pw::test::Put16;
using pw::test::Put32;
using pw::test::PutBe16;
using pw::test::PutBe32;

Bytes MakePsd() {
    Bytes out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    PutBe16(out, 3);  // channels
    PutBe32(out, kHeight);
    PutBe32(out, kWidth);
    PutBe16(out, 8);
    PutBe16(out, 3);  // RGB
    PutBe32(out, 0);
    PutBe32(out, 0);
    PutBe32(out, 0);
    PutBe16(out, 1);  // PackBits
    const std::size_t counts = out.size();
    out.resize(counts + std::size_t{2} * 3 * kHeight);
    Bytes row(kWidth);
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) row[x] = Sample(c, x, y);
            const std::size_t before = out.size();
            PackBits(row.data(), row.size(), out);
            const std::size_t n = out.size() - before;
            const std::size_t at = counts + 2 * (static_cast<std::size_t>(c) * kHeight + y);
            out[at] = static_cast<std::uint8_t>(n >> 8);
            out[at + 1] = static_cast<std::uint8_t>(n);
        }
    }
    return out;
}

Bytes MakeRla() {
    Bytes out(740, 0);
    auto put16 = [&](std::size_t at, unsigned v) {
        out[at] = static_cast<std::uint8_t>(v >> 8);
        out[at + 1] = static_cast<std::uint8_t>(v);
    };
    put16(2, kWidth - 1);
    put16(6, kHeight - 1);
    put16(10, kWidth - 1);
    put16(14, kHeight - 1);
    put16(20, 3);  // colour channels
    put16(22, 1);  // matte
    put16(658, 8);
    put16(662, 8);
    const std::size_t table = out.size();
    out.resize(table + std::size_t{4} * kHeight);
    Bytes row(kWidth);
    Bytes record;
    for (int line = 0; line < kHeight; ++line) {
        const std::size_t offset = out.size();
        for (int b = 0; b < 4; ++b) {
            out[table + std::size_t{4} * line + b] =
                static_cast<std::uint8_t>(offset >> (24 - 8 * b));
        }
        const int y = kHeight - 1 - line;
        for (int c = 0; c < 4; ++c) {
            for (int x = 0; x < kWidth; ++x) row[x] = c < 3 ? Sample(c, x, y) : Sample(0, y, x);
            record.clear();
            RlaRuns(row.data(), row.size(), record);
            PutBe16(out, static_cast<std::uint32_t>(record.size()));
            out.insert(out.end(), record.begin(), record.end());
        }
    }
    return out;
}

// The original Animator's layout: a 32-byte header, a 6-bit palette, then the pixels.
Bytes MakeCel() {
    Bytes out;
    Put16(out, 0x9119);
    Put16(out, kWidth);
    Put16(out, kHeight);
    Put32(out, 0);
    out.push_back(8);
    out.push_back(0);
    Put32(out, static_cast<std::uint32_t>(kWidth) * kHeight);
    out.resize(32, 0);
    for (int i = 0; i < 256; ++i) {
        out.push_back(static_cast<std::uint8_t>(i >> 2));
        out.push_back(static_cast<std::uint8_t>(63 - (i >> 2)));
        out.push_back(static_cast<std::uint8_t>((i * 5) & 63));
    }
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) out.push_back(Sample(2, x, y));
    }
    return out;
}

struct BenchFile {
    std::string path;
    Bytes bytes;
    BenchFile(const std::string& name, Bytes content)
        : path(pw::bench::BenchPath(name)), bytes(std::move(content)) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ~BenchFile() { std::filesystem::remove(path); }
};

const BenchFile& Psd() {
    static const BenchFile file("pictowatch-bench-raster2.psd", MakePsd());
    return file;
}
const BenchFile& Rla() {
    static const BenchFile file("pictowatch-bench-raster2.rla", MakeRla());
    return file;
}
const BenchFile& Cel() {
    static const BenchFile file("pictowatch-bench-raster2.cel", MakeCel());
    return file;
}

// The files are made on first use, so other benchmarks in the program do not pay for them.
using FileFn = const BenchFile& (*)();

void LoadPicture(benchmark::State& state, FileFn make) {
    const BenchFile& file = make();
    for (auto _ : state) {
        QImage image = pw::DecodePicture(file.path, file.bytes);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(file.bytes.size()));
}

// The real ImageMagick binary when it is there, so no wrapper script is timed with it.
std::string ConvertCommand() {
    return std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
}

void ImageMagick(benchmark::State& state, FileFn make) {
    const BenchFile& file = make();
    const std::string command = ConvertCommand() + " '" + file.path + "' ppm:/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
}

BENCHMARK_CAPTURE(LoadPicture, psd, &Psd)
    ->Name("BM_LoadPicture/psd")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ImageMagick, psd, &Psd)
    ->Name("BM_ImageMagick/psd")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(LoadPicture, rla, &Rla)
    ->Name("BM_LoadPicture/rla")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(LoadPicture, cel, &Cel)
    ->Name("BM_LoadPicture/cel")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
