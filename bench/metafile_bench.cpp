// SPDX-License-Identifier: MIT
// Playing metafiles: the LibreOffice-made test drawings as they come, a generated chart-like
// EMF and WMF of 1920 x 1080 pixels with 5000 filled and outlined shapes and 500 text runs, and
// clip art of 32 x 32 pixels played into a picture box.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pictures/PictureFile.h"
#include "support/ByteWriter.h"

namespace {

using pw::test::Bytes;

// Times pw::DecodePicture on metafile bytes held in memory. ChartEmf and ChartWmf append records
// for the same 5000 shape positions and colours, and DataFile reads a sample drawing from disk.
// Emf and Wmf keep the generated bytes in function statics, so each chart is built once. Play
// makes sure a QApplication exists, then decodes its buffer in the timed loop.
void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    // Qt picks its platform plugin while QApplication is being constructed, so this must come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps using argc and argv after its constructor returns, so they must outlive
    // this function.
    static int argc = 1;
    static char name[] = "pictowatch-bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // text needs the font database; widget benchmarks need this
}

using pw::test::Put16;
using pw::test::Put32;

// The product wraps modulo 2^32. The multiplier is odd, so neighbouring indices get different
// colours: 1 gives 0x3779B1.
std::uint32_t Colour(int i) { return static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF; }

Bytes ChartEmf() {
    Bytes out;
    Put32(out, 1);
    Put32(out, 88);
    for (int v : {0, 0, 1919, 1079, 0, 0, 50800, 28575}) Put32(out, v);
    for (std::int64_t v : {0x464D4520LL, 0x10000LL, 0LL, 0LL}) Put32(out, v);
    Put16(out, 16);
    Put16(out, 0);
    for (int v : {0, 0, 0, 1920, 1080, 508, 286}) Put32(out, v);
    const auto rec = [&](std::uint32_t type, const std::vector<std::int64_t>& values) {
        Put32(out, type);
        Put32(out, static_cast<std::int64_t>(8 + 4 * values.size()));
        for (std::int64_t v : values) Put32(out, v);
    };
    rec(18, {1});
    for (int i = 0; i < 5000; ++i) {
        const int x = (i * 37) % 1800, y = (i * 53) % 1000;
        rec(38, {1, 0, 1 + i % 3, 0, Colour(i + 1)});
        rec(39, {2, 0, Colour(i), 0});
        rec(37, {1});
        rec(37, {2});
        if (i % 3 == 0) rec(43, {x, y, x + 120, y + 80});
        if (i % 3 == 1) rec(42, {x, y, x + 100, y + 100});
        if (i % 3 == 2)
            rec(4, {0, 0, 0, 0, 4, x, y, x + 50, y + 70, x + 90, y + 10, x + 120, y + 60});
        rec(40, {1});
        rec(40, {2});
        if (i % 10 == 0) {
            const std::string text = "Label " + std::to_string(i);
            Bytes r;
            for (int v : {0, 0, 0, 0, 1}) Put32(r, v);
            Put32(r, 0x3F800000);
            Put32(r, 0x3F800000);
            for (std::int64_t v : std::vector<std::int64_t>{
                     x, y, static_cast<std::int64_t>(text.size()), 76, 0, 0, 0, 0, 0, 0})
                Put32(r, v);
            for (char c : text) Put16(r, c);
            while (r.size() % 4) r.push_back(0);
            Put32(out, 84);
            Put32(out, static_cast<std::int64_t>(8 + r.size()));
            out.insert(out.end(), r.begin(), r.end());
        }
    }
    rec(14, {0, 0, 20});
    return out;
}

// Shapes, outlined and filled, each in colours of its own, with a label every `labelEvery`
// shapes, spread over `spreadX` x `spreadY` logical units, in a placeable box of `width` x
// `height` units at `inch` units per inch.
struct WmfShapes {
    int shapes;
    int spreadX, spreadY;
    double size;  // of each shape, against the chart's
    bool closed;  // polygons instead of polylines
    int labelEvery;
    int width, height, inch;
};

Bytes ShapesWmf(const WmfShapes& s) {
    Bytes records;
    const auto rec = [&](std::uint16_t function, const std::vector<int>& words) {
        Put32(records, static_cast<std::int64_t>(3 + words.size()));
        Put16(records, function);
        for (int w : words) Put16(records, w);
    };
    const auto d = [&](int v) { return static_cast<int>(v * s.size); };
    rec(0x0102, {1});
    for (int i = 0; i < s.shapes; ++i) {
        const int x = (i * 37) % s.spreadX, y = (i * 53) % s.spreadY;
        const std::uint32_t c = Colour(i), p = Colour(i + 1);
        rec(0x02FA, {0, 1 + i % 3, 0, static_cast<int>(p & 0xFFFF), static_cast<int>(p >> 16)});
        rec(0x02FC, {0, static_cast<int>(c & 0xFFFF), static_cast<int>(c >> 16), 0});
        rec(0x012D, {0});
        rec(0x012D, {1});
        if (i % 3 == 0) rec(0x041B, {y + d(80), x + d(120), y, x});
        if (i % 3 == 1) rec(0x0418, {y + d(100), x + d(100), y, x});
        if (i % 3 == 2)
            rec(s.closed ? 0x0324 : 0x0325,
                {4, x, y, x + d(50), y + d(70), x + d(90), y + d(10), x + d(120), y + d(60)});
        rec(0x01F0, {0});
        rec(0x01F0, {1});
        if (i % s.labelEvery == 0) rec(0x0521, {4, 'L' | ('a' << 8), 'b' | ('l' << 8), y, x});
    }
    Bytes out;
    Put32(out, 0x9AC6CDD7);
    Put16(out, 0);
    for (int v : {0, 0, s.width, s.height, s.inch}) Put16(out, v);
    Put32(out, 0);
    Put16(out, 0);
    for (int v : {1, 9, 0x300}) Put16(out, v);
    Put32(out, 0);
    Put16(out, 4);
    Put32(out, 0);
    Put16(out, 0);
    out.insert(out.end(), records.begin(), records.end());
    Put32(out, 3);
    Put16(out, 0);
    return out;
}

Bytes ChartWmf() { return ShapesWmf({5000, 1800, 1000, 1.0, false, 10, 1920, 1080, 96}); }

// Clip art with a small frame: 640 x 640 logical units in a placeable box of 32 x 32 pixels
// (an inch of 1920 units), 500 smaller shapes and 20 labels, as icons and clip art are made.
// Played into the box, where it is drawn at the box's scale.
Bytes ClipArtWmf() { return ShapesWmf({500, 560, 560, 0.6, true, 25, 640, 640, 1920}); }

Bytes DataFile(const std::string& relative) {
    // A file that cannot be opened raises nothing here: the result is simply empty.
    std::ifstream in(std::string(PW_TEST_DATA) + "/" + relative, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

void Play(benchmark::State& state, const Bytes& bytes, const std::string& name, QSize box = {}) {
    EnsureApplication();
    for (auto _ : state) {
        QImage image = pw::DecodePicture(name, pw::ByteView(bytes.data(), bytes.size()), box);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

const Bytes& Emf() {
    static const Bytes bytes = ChartEmf();
    return bytes;
}
const Bytes& Wmf() {
    static const Bytes bytes = ChartWmf();
    return bytes;
}

BENCHMARK_CAPTURE(Play, emf, Emf(), "chart.emf")
    ->Name("BM_LoadPicture/emf")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Play, wmf, Wmf(), "chart.wmf")
    ->Name("BM_LoadPicture/wmf")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Play, clip_art_wmf, ClipArtWmf(), "clipart.wmf", QSize(689, 468))
    ->Name("BM_LoadPicture/wmf_clip_art_in_box")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Play, office_emf, DataFile("emf/lines.emf"), "lines.emf")
    ->Name("BM_LoadPicture/emf_office")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Play, office_wmf, DataFile("wmf/lines.wmf"), "lines.wmf")
    ->Name("BM_LoadPicture/wmf_office")
    ->Unit(benchmark::kMillisecond);

}  // namespace
