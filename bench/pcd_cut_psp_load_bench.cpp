// SPDX-License-Identifier: MIT
// Photo CD (its fixed 768 x 512 base image), Dr. Halo CUT and Paint Shop Pro (6000 x 4000)
// decoded from memory, beside ImageMagick converting the same files to PPM where it reads the
// format (Photo CD and CUT; it has no Paint Shop Pro reader). The inputs are made here by small
// encoders and written to a temporary folder once.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "pictures/PictureFile.h"
#include "support/ByteWriter.h"

namespace {

using pw::test::Bytes;

// Times pw::DecodePicture on three synthetic pictures and, for two of them, ImageMagick's convert
// on the same bytes. MakePcd, MakeCut and MakePsp encode pixels from Sample; InputFor picks one by
// extension, writes it to the bench folder and caches path and bytes for the rest of the run.
// LoadPicture decodes the cached bytes, while ImageMagick starts a process that reads the file, so
// its time covers both. Each fetches its input before the timed loop.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

using pw::test::Put16;
using pw::test::Put32;

// A photograph-like test card: smooth gradients with a little noise, so runs stay short.
std::uint8_t Sample(int x, int y, int channel) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^
                      static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(channel) * 83492791u;
    h ^= h >> 13;
    // Only hashes whose low three bits are 0, about one in eight, add noise: 0 to 15, from bits 8
    // to 11.
    const int noise = (h & 7) == 0 ? static_cast<int>(h >> 8 & 15) : 0;
    const int base = channel == 0   ? x * 255 / kWidth
                     : channel == 1 ? y * 255 / kHeight
                                    : ((x / 16) ^ (y / 16)) & 255;
    // Sums past 255 wrap instead of clamping: 250 + 10 gives 4.
    return static_cast<std::uint8_t>((base + noise) & 255);
}

Bytes MakePcd() {
    // One and a half bytes a pixel follow the first 0x30000. The loop below fills them exactly:
    // 256 * (2 * 768 + 2 * 384) = 589824.
    Bytes file(0x30000 + 768 * 512 * 3 / 2, 0);
    std::memcpy(file.data() + 0x800, "PCD_IPI", 7);
    std::uint8_t* p = file.data() + 0x30000;
    for (int pair = 0; pair < 256; ++pair) {
        for (int line = 0; line < 2; ++line)
            for (int x = 0; x < 768; ++x) *p++ = Sample(x * 7, (2 * pair + line) * 7, 0);
        // Chroma has half the resolution both ways, so it steps by 14 instead of 7, and one line
        // of each channel serves two luma lines.
        for (int chroma = 1; chroma <= 2; ++chroma)
            for (int x = 0; x < 384; ++x) *p++ = Sample(x * 14, pair * 14, chroma);
    }
    return file;
}

// Runs of three or more equal bytes become runs, everything else literals.
void RleLine(const std::uint8_t* line, int width, int maxRun, int maxLiteral, int runFlag,
             Bytes& out) {
    int i = 0;
    while (i < width) {
        int run = 1;
        while (i + run < width && run < maxRun && line[i + run] == line[i]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(runFlag + run));
            out.push_back(line[i]);
            i += run;
            continue;
        }
        int n = 0;
        // A literal stops where three equal bytes begin, leaving them to the next run. The run
        // found above was shorter than three, so n reaches at least 1: the loop advances and no 0
        // count is written, which MakeCut relies on. With a flag of 0x80, 5 5 5 7 8 becomes 0x83 5
        // 2 7 8.
        while (i + n < width && n < maxLiteral &&
               !(i + n + 2 < width && line[i + n] == line[i + n + 1] &&
                 line[i + n] == line[i + n + 2]))
            ++n;
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), line + i, line + i + n);
        i += n;
    }
}

Bytes MakeCut() {
    Bytes file;
    Put16(file, kWidth);
    Put16(file, kHeight);
    Put16(file, 0);
    std::vector<std::uint8_t> line(kWidth);
    Bytes record;
    for (int y = 0; y < kHeight; ++y) {
        // Grey steps of 8 pixels: a drawing-like picture, the kind CUT files hold.
        for (int x = 0; x < kWidth; ++x) line[x] = Sample(x / 8 * 8, y / 4 * 4, 2);
        record.clear();
        // With limits of 127, run bytes end at 0x80 + 127 = 255 and literal counts stay below the
        // flag, so the two cannot be confused.
        RleLine(line.data(), kWidth, 127, 127, 0x80, record);
        // The 0 ends the line and counts in its length. At most 750 steps of two bytes give 1501,
        // well within the 16-bit field.
        record.push_back(0);
        Put16(file, static_cast<std::uint32_t>(record.size()));
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

// The length covers the body alone, not these 10 header bytes. It precedes the body, so nested
// blocks must be complete before their parent is put.
void PutBlock(Bytes& out, int id, const Bytes& body) {
    out.insert(out.end(), {'~', 'B', 'K', 0});
    Put16(out, static_cast<std::uint32_t>(id));
    Put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// One 24-bit raster layer, LZ77 compressed (Paint Shop Pro's default), format version 6.
Bytes MakePsp() {
    Bytes file(32, 0);
    std::memcpy(file.data(), "Paint Shop Pro Image File\n\x1a", 27);
    Put16(file, 6);
    Put16(file, 0);
    Bytes attributes;
    // 46 is the length of this whole chunk, itself included, so it must change with the fields
    // below.
    for (std::uint32_t v : {46u, std::uint32_t{kWidth}, std::uint32_t{kHeight}, 0u, 0u})
        Put32(attributes, v);
    attributes.push_back(1);
    for (std::uint32_t v : {2u, 24u, 3u}) Put16(attributes, v);
    Put32(attributes, 0);
    attributes.push_back(0);
    Put32(attributes, 0);
    Put32(attributes, 0);
    Put16(attributes, 1);
    Put32(attributes, 1);
    PutBlock(file, 0, attributes);
    Bytes layer;
    // Placeholder: the real length, 126 with these four bytes included, is copied over it below.
    Put32(layer, 0);
    Put16(layer, 0);
    layer.push_back(1);  // raster
    for (int r = 0; r < 2; ++r)
        for (std::uint32_t v : {0u, 0u, std::uint32_t{kWidth}, std::uint32_t{kHeight}})
            Put32(layer, v);
    layer.insert(layer.end(), {255, 0, 1, 0, 0});
    layer.resize(layer.size() + 32 + 3 + 2 + 40 + 5, 0);
    const auto infoLength = static_cast<std::uint32_t>(layer.size());
    std::memcpy(layer.data(), &infoLength, 4);
    Put32(layer, 8);
    Put16(layer, 1);
    Put16(layer, 3);
    Bytes raw(static_cast<std::size_t>(kWidth) * kHeight);
    for (int channel = 0; channel < 3; ++channel) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                raw[static_cast<std::size_t>(y) * kWidth + x] = Sample(x, y, channel);
        // compressBound covers the worst case; compress2 takes size as the room available and sets
        // it to the bytes used, hence the resize.
        uLongf size = compressBound(raw.size());
        Bytes packed(size);
        compress2(packed.data(), &size, raw.data(), raw.size(), 6);
        packed.resize(size);
        Bytes body;
        // This header's own length: 3 * 4 + 2 * 2 = 16.
        Put32(body, 16);
        Put32(body, static_cast<std::uint32_t>(packed.size()));
        Put32(body, static_cast<std::uint32_t>(raw.size()));
        Put16(body, 0);
        Put16(body, static_cast<std::uint32_t>(channel + 1));
        body.insert(body.end(), packed.begin(), packed.end());
        PutBlock(layer, 5, body);
    }
    // Wrapped from the inside out: the channel blocks already sit in the layer, which goes into
    // the bank, and that into the file.
    Bytes bank;
    PutBlock(bank, 4, layer);
    PutBlock(file, 3, bank);
    return file;
}

struct Input {
    std::string path;
    Bytes bytes;
};

// The returned reference stays valid as other inputs are added, because std::map does not move its
// elements.
const Input& InputFor(const std::string& extension) {
    static std::map<std::string, Input> inputs;
    auto found = inputs.find(extension);
    if (found != inputs.end()) return found->second;
    const std::filesystem::path folder = pw::bench::BenchFolder() / "raster3";
    std::filesystem::create_directories(folder);
    Input input;
    input.path = (folder / ("in." + extension)).string();
    // Any extension other than pcd and cut gets the Paint Shop Pro file.
    input.bytes = extension == "pcd" ? MakePcd() : extension == "cut" ? MakeCut() : MakePsp();
    // The stream is a temporary, closed at the end of this statement, so the data is written out
    // before convert opens the file.
    std::ofstream(input.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.bytes.data()),
               static_cast<std::streamsize>(input.bytes.size()));
    return inputs.emplace(extension, std::move(input)).first->second;
}

void LoadPicture(benchmark::State& state, const std::string& extension) {
    const Input& input = InputFor(extension);
    for (auto _ : state) {
        QImage image =
            pw::DecodePicture(input.path, pw::ByteView(input.bytes.data(), input.bytes.size()));
        benchmark::DoNotOptimize(image.constBits());
    }
}

void ImageMagick(benchmark::State& state, const std::string& extension) {
    const std::string command = "convert " + InputFor(extension).path + " ppm:/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
    }
}

}  // namespace

// The macro wraps the call in a function that runs later, so an input is encoded when its
// benchmark starts, and one that is filtered out is not made.
BENCHMARK_CAPTURE(LoadPicture, pcd, std::string("pcd"))
    ->Name("BM_LoadPicture/pcd")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImageMagick, pcd, std::string("pcd"))
    ->Name("BM_ImageMagick/pcd")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadPicture, cut, std::string("cut"))
    ->Name("BM_LoadPicture/cut")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImageMagick, cut, std::string("cut"))
    ->Name("BM_ImageMagick/cut")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadPicture, psp, std::string("psp"))
    ->Name("BM_LoadPicture/psp")
    ->Unit(benchmark::kMillisecond);
