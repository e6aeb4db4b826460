// SPDX-License-Identifier: MIT
// The window: start-up with a large catalogue, and the cost of a repaint of the picture box.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <filesystem>
#include <fstream>

#include "BenchApplication.h"
#include "BenchFolder.h"
#include "app/MessageDisplays.h"
#include "app/PictureBox.h"
#include "app/Unit1.h"
#include "pictures/PictureFile.h"

namespace {

using pw::bench::EnsureApplication;

struct QuietDisplays : pw::app::MessageDisplays {
    void SimpleMessage(const QString&) override {}
    void ExceptionReport(const QString&) override {}
};

std::filesystem::path ProgramWithEntries(int entries) {
    auto root = pw::bench::BenchFolder() / ("program-" + std::to_string(entries));
    if (!std::filesystem::exists(root / "PICTOWATCH2CONFIG")) {
        for (int i = 0; i < entries; ++i) {
            const auto folder = root / "PICTOWATCH2CONFIG" / ("entry" + std::to_string(10000 + i));
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "config.ini")
                << "[config]\nurl=http://127.0.0.1/" << i << ".jpg\nfiletype=.jpg\ntitle=Entry "
                << i << "\nopisatie=Description of entry " << i << "\ntab_title=Entry " << i
                << "\n";
        }
    }
    return root;
}

// From the window's creation (its start-up reads every configuration folder) until it has been
// shown and painted once.
void BM_StartUpToShownWindow(benchmark::State& state) {
    EnsureApplication();
    QuietDisplays quiet;
    pw::app::SetDisplays(&quiet);
    const auto program = ProgramWithEntries(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pw::app::TForm2 form((program / "PICTOWATCH2").string());
        form.show();
        QApplication::processEvents();
        (void)form.grab();
        benchmark::DoNotOptimize(form.ListBox1);
    }
    pw::app::SetDisplays(nullptr);
}
BENCHMARK(BM_StartUpToShownWindow)->Arg(1000)->Unit(benchmark::kMillisecond);

QImage PhotoLike(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = qRgb((x * 255) / w, (y * 255) / h, ((x ^ y) & 0xff));
    }
    return image;
}

// A repaint after the first: the scaled picture is kept, so it costs a blit of the box's size.
void BM_Repaint(benchmark::State& state) {
    EnsureApplication();
    pw::app::PictureBox box;
    box.resize(689, 468);
    box.setPicture(PhotoLike(6000, 4000));
    QPixmap target(box.size());
    box.render(&target);  // the first paint builds the scaled picture
    for (auto _ : state) {
        box.render(&target);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Repaint)->Unit(benchmark::kMicrosecond);

// The first paint after a new picture: scaling 24 megapixels down to the box.
void BM_FirstPaintAfterLoad(benchmark::State& state) {
    EnsureApplication();
    pw::app::PictureBox box;
    box.resize(689, 468);
    const QImage picture = PhotoLike(6000, 4000);
    QPixmap target(box.size());
    for (auto _ : state) {
        box.setPicture(picture);
        box.render(&target);
    }
}
BENCHMARK(BM_FirstPaintAfterLoad)->Unit(benchmark::kMillisecond);

}  // namespace
