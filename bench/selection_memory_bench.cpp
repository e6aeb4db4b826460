// SPDX-License-Identifier: MIT
// Selecting a large picture as the window does it (open the file, decode it for the picture box,
// hand it to the box, paint once): the time, and how far the selection raises the process's
// peak memory. The peak is reset before each measured selection (/proc/self/clear_refs, 5), so
// the counters show this selection's growth alone:
//   growth_MB   peak resident memory during the selection, above what was resident before;
//   file_MB     the file's size;
//   target_MB   four times the box-sized image, plus 64 MB: the most a selection may cost.
//   shown       (BM_SelectShown) 1 when the picture showed, 0 when it was refused.
// The pictures are photo-like: gradients with noise over them, so that they compress as
// photographs do (a smooth ramp compresses to almost nothing and hides the cost of the data).
// A file that is refused (the unknown TIFF codec, the body that is no picture) is measured too:
// refusing it must cost no more than showing a picture.
//
// BM_LibpngStream is the yardstick for PNG: libpng alone reading the file row by row from disk
// and dropping the rows (an interlaced file pass by pass, each of its rows once), single
// threaded, with no picture kept at all.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <png.h>
#include <stdlib.h>
#include <tiffio.h>
#include <zlib.h>

#include <QApplication>
#include <QPixmap>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BenchApplication.h"
#include "BenchFolder.h"
#include "RgbEncoders.h"
#include "app/PictureBox.h"
#include "pictures/PictureFile.h"
#include "support/ByteWriter.h"
#include "support/SlowPictures.h"

namespace {

constexpr int kBoxWidth = 689;
constexpr int kBoxHeight = 468;
constexpr int k100Mp = 10000;  // a side of a 100-megapixel square

using pw::bench::EnsureApplication;
using pw::test::Put16;
using pw::test::Put32;

std::uint32_t Noise(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// One photo-like sample: a gradient per channel with noise of +-16 levels over it.
std::uint8_t Sample(int x, int y, int c, int w, int h) {
    const int base = c == 0 ? (x * 255) / w : c == 1 ? (y * 255) / h : ((x + y) * 255) / (w + h);
    const int noise = static_cast<int>((Noise(x, y) >> (8 * c)) & 31) - 16;
    return static_cast<std::uint8_t>(std::clamp(base + noise, 0, 255));
}

void PhotoRow(std::uint8_t* row, int w, int y, int h) {
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) row[3 * x + c] = Sample(x, y, c, w, h);
}

void Write(std::ofstream& out, const void* data, std::size_t size) {
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
void Write(std::ofstream& out, const std::vector<std::uint8_t>& bytes) {
    Write(out, bytes.data(), bytes.size());
}

// A photo-like RGB picture of 16 bits a sample: the photo's byte as the high one, noise as the
// low one, so the low bytes do not compress away.
std::vector<std::uint8_t> EncodePng16(int w, int h) {
    std::vector<std::uint8_t> row8(std::size_t(w) * 3);
    return pw::bench::EncodePng(
        w, h, PNG_INTERLACE_NONE, 1,
        [&](std::uint8_t* row, int y) {
            PhotoRow(row8.data(), w, y, h);
            for (std::size_t i = 0; i < row8.size(); ++i) {
                row[2 * i] = row8[i];
                row[2 * i + 1] = static_cast<std::uint8_t>(Noise(static_cast<std::uint32_t>(i), y));
            }
        },
        16);
}

// A little-endian TIFF of one strip holding a whole width x height grey page, whose strip is
// `stored` bytes of zeros and whose compression code is `compression`.
std::vector<std::uint8_t> CraftOneStripTiff(std::uint32_t width, std::uint32_t height,
                                            std::uint16_t compression, std::uint32_t stored) {
    struct Tag {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    const std::vector<Tag> tags = {{256, 4, width},       {257, 4, height}, {258, 3, 8},
                                   {259, 3, compression}, {262, 3, 1},      {273, 4, 0},
                                   {277, 3, 1},           {278, 4, height}, {279, 4, stored}};
    const std::uint32_t ifdBytes = 2 + 12 * static_cast<std::uint32_t>(tags.size()) + 4;
    std::vector<std::uint8_t> b(8 + ifdBytes + stored, 0);
    b[0] = 'I';
    b[1] = 'I';
    Put16(b, 2, 42);
    Put32(b, 4, 8);
    Put16(b, 8, static_cast<std::uint16_t>(tags.size()));
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const std::size_t at = 10 + 12 * i;
        Put16(b, at, tags[i].tag);
        Put16(b, at + 2, tags[i].type);
        Put32(b, at + 4, 1);
        const std::uint32_t value = tags[i].tag == 273 ? 8 + ifdBytes : tags[i].value;
        if (tags[i].type == 3)
            Put16(b, at + 8, static_cast<std::uint16_t>(value));
        else
            Put32(b, at + 8, value);
    }
    return b;
}

// The pictures, written once per run into a private temporary folder removed at exit.
class Files {
  public:
    using Maker = std::function<void(const std::string& path)>;

    const std::string& Get(const std::string& name, const Maker& make) {
        auto found = paths_.find(name);
        if (found != paths_.end()) return found->second;
        const std::string path = pw::bench::BenchPath(name);
        make(path);
        return paths_[name] = path;
    }

    static void WithStream(const std::string& path, const std::function<void(std::ofstream&)>& f) {
        std::ofstream out(path, std::ios::binary);
        f(out);
    }

  private:
    std::map<std::string, std::string> paths_;
};

Files& TheFiles() {
    static Files files;
    return files;
}

void MakeBmp(const std::string& path) {
    Files::WithStream(path, [](std::ofstream& out) {
        constexpr int w = k100Mp, h = k100Mp;
        const std::size_t rowBytes = (std::size_t{w} * 3 + 3) / 4 * 4;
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
        Write(out, header);
        std::vector<std::uint8_t> row(rowBytes, 0);
        for (int y = 0; y < h; ++y) {
            PhotoRow(row.data(), w, y, h);
            Write(out, row);
        }
    });
}

void MakeTinyRleBmp(const std::string& path) {
    Files::WithStream(path, [](std::ofstream& out) {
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
        Write(out, b);
    });
}

void MakeRleTga(const std::string& path) {
    Files::WithStream(path, [](std::ofstream& out) {
        constexpr int size = 16000;
        std::vector<std::uint8_t> h(18, 0);
        h[2] = 11;  // run-length encoded grey
        Put16(h, 12, size);
        Put16(h, 14, size);
        h[16] = 8;
        Write(out, h);
        std::vector<std::uint8_t> row;
        for (int x = 0; x < size; x += 128) {
            row.push_back(static_cast<std::uint8_t>(0x80 | (std::min(128, size - x) - 1)));
            row.push_back(0x80);
        }
        for (int y = 0; y < size; ++y) Write(out, row);
    });
}

Files::Maker MakePng(int interlace) {
    return [interlace](const std::string& path) {
        Files::WithStream(path, [interlace](std::ofstream& out) {
            Write(out,
                  pw::bench::EncodePng(k100Mp, k100Mp, interlace, 1, [](std::uint8_t* row, int y) {
                      PhotoRow(row, k100Mp, y, k100Mp);
                  }));
        });
    };
}

void MakePng16(const std::string& path) {
    Files::WithStream(path, [](std::ofstream& out) { Write(out, EncodePng16(k100Mp, k100Mp)); });
}

void MakeTinyGif(const std::string& path) {
    Files::WithStream(path, [](std::ofstream& out) {
        const std::uint8_t gif[] = {'G',  'I',  'F', '8', '9',  'a',  0x80, 0x3E, 0x80,
                                    0x3E, 0x80, 0,   0,   0xFF, 0xFF, 0xFF, 0,    0,
                                    0,    0x2C, 0,   0,   0,    0,    1,    0,    1,
                                    0,    0,    2,   2,   0x44, 0x01, 0,    0x3B};
        Write(out, gif, sizeof gif);
    });
}

Files::Maker MakeTiff(int compression) {
    return [compression](const std::string& path) {
        pw::bench::WriteRgbTiff(path, k100Mp, k100Mp, compression, 16,
                                [](std::uint8_t* row, int y) { PhotoRow(row, k100Mp, y, k100Mp); });
    };
}

// One strip for the whole 100-megapixel RGB page, every row the same photo-like row: a few
// hundred kilobytes that decode to 300 MB.
Files::Maker MakeOneStripTiff(int compression) {
    return [compression](const std::string& path) {
        std::vector<std::uint8_t> row(std::size_t(k100Mp) * 3);
        PhotoRow(row.data(), k100Mp, 0, k100Mp);
        pw::bench::WriteRgbTiff(
            path, k100Mp, k100Mp, compression, k100Mp,
            [&](std::uint8_t* out, int) { std::copy(row.begin(), row.end(), out); });
    };
}

// Compression 42, which no codec has, declaring a 16384 x 16384 page in 24 bytes.
void MakeUnknownCodecTiff(const std::string& path) {
    Files::WithStream(
        path, [](std::ofstream& out) { Write(out, CraftOneStripTiff(16384, 16384, 42, 24)); });
}

// 10000 x 10000 RGB, 8 bits, stored raw and planar, behind 274 MB of layer data the reader
// skips: 574 MB.
void MakePsd(const std::string& path) {
    Files::WithStream(path, [](std::ofstream& out) {
        constexpr int w = k100Mp, h = k100Mp;
        std::vector<std::uint8_t> header(26, 0);
        std::memcpy(header.data(), "8BPS", 4);
        header[5] = 1;   // version
        header[13] = 3;  // channels
        pw::test::PutBe32(header, 14, h);
        pw::test::PutBe32(header, 18, w);
        header[23] = 8;  // depth
        header[25] = 3;  // RGB
        Write(out, header);
        const std::uint8_t empty[4] = {0, 0, 0, 0};
        Write(out, empty, 4);  // colour mode data
        Write(out, empty, 4);  // image resources
        constexpr std::uint32_t layerBytes = 274u << 20;
        std::vector<std::uint8_t> length(4);
        pw::test::PutBe32(length, 0, layerBytes);
        Write(out, length);
        std::vector<std::uint8_t> zeros(1 << 20, 0);
        for (std::uint32_t i = 0; i < layerBytes / zeros.size(); ++i) Write(out, zeros);
        Write(out, empty, 2);  // raw image data
        std::vector<std::uint8_t> rgb(std::size_t(w) * 3), plane(w);
        for (int c = 0; c < 3; ++c) {
            for (int y = 0; y < h; ++y) {
                PhotoRow(rgb.data(), w, y, h);
                for (int x = 0; x < w; ++x) plane[x] = rgb[3 * x + c];
                Write(out, plane);
            }
        }
    });
}

// 11585 x 11585 grey, 16 bits: 256 MB.
void MakePgm16(const std::string& path) {
    Files::WithStream(path, [](std::ofstream& out) {
        constexpr int side = 11585;
        const std::string header = "P5\n11585 11585\n65535\n";
        Write(out, header.data(), header.size());
        std::vector<std::uint8_t> rgb(std::size_t(side) * 3), row(std::size_t(side) * 2);
        for (int y = 0; y < side; ++y) {
            PhotoRow(rgb.data(), side, y, side);
            for (int x = 0; x < side; ++x) {
                const std::size_t x2 = std::size_t{2} * x, x3 = std::size_t{3} * x;
                row[x2] = rgb[x3];
                row[x2 + 1] = rgb[x3 + 1];
            }
            Write(out, row);
        }
    });
}

// A server's 1.5 GB answer that is no picture at all, cached under a picture's name.
void MakeNotAPicture(const std::string& path) {
    Files::WithStream(path, [](std::ofstream& out) {
        std::string page;
        while (page.size() < (1u << 20)) page += "<html><body>not a picture</body></html>\n";
        page.resize(1u << 20);
        for (int i = 0; i < 1536; ++i) Write(out, page.data(), page.size());
    });
}

Files::Maker MakeJpeg() {
    return [](const std::string& path) {
        Files::WithStream(path, [](std::ofstream& out) {
            constexpr int w = 6000, h = 4000;
            Write(out, pw::bench::EncodeJpeg(
                           w, h, 90, [](std::uint8_t* row, int y) { PhotoRow(row, w, y, h); }));
        });
    };
}

// A 48-megapixel photo-like progressive JPEG of 12 MB, whose coefficients take 144 MB.
void MakeProgressiveJpeg(const std::string& path) {
    Files::WithStream(path, [](std::ofstream& out) {
        constexpr int w = 8000, h = 6000;
        Write(out, pw::bench::EncodeJpeg(
                       w, h, 90, [](std::uint8_t* row, int y) { PhotoRow(row, w, y, h); }, true));
    });
}

// A small progressive JPEG whose frame header is rewritten to declare side x side: a file of
// about a kilobyte whose coefficient buffer would take 476 MB (13000, 4:2:0) or 1.5 GB (16384,
// 4:4:4).
Files::Maker MakeTinyProgressiveJpeg(int side, bool full) {
    return [side, full](const std::string& path) {
        std::vector<std::uint8_t> bytes = pw::bench::EncodeJpeg(
            32, 32, 90, [](std::uint8_t* row, int y) { PhotoRow(row, 32, y, 32); }, true, full);
        for (std::size_t i = 0; i + 9 < bytes.size(); ++i) {
            if (bytes[i] != 0xFF || bytes[i + 1] != 0xC2) continue;
            pw::test::PutBe16(bytes, i + 5, static_cast<std::uint32_t>(side));
            pw::test::PutBe16(bytes, i + 7, static_cast<std::uint32_t>(side));
            break;
        }
        Files::WithStream(path, [&](std::ofstream& out) { Write(out, bytes); });
    };
}

// A Paint Shop Pro file (format 6, deflate) of 65 photo-like layers of 256 x 256 scattered over a
// 16384 x 16384 canvas: 9 MB that a merge at the canvas's size turns into 1 GiB.
void MakeManyLayerPsp(const std::string& path) {
    using Bytes = std::vector<std::uint8_t>;
    using pw::test::Put16;
    using pw::test::Put32;
    using pw::test::Put8;
    const auto block = [](int id, const Bytes& body) {
        Bytes b = {'~', 'B', 'K', 0};
        Put16(b, static_cast<std::uint32_t>(id));
        Put32(b, static_cast<std::uint32_t>(body.size()));
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    constexpr int kCanvas = 16384, kSide = 256, kLayers = 65;
    Bytes file(32, 0);
    std::memcpy(file.data(), "Paint Shop Pro Image File\n\x1a", 27);
    Put16(file, 6);
    Put16(file, 0);
    Bytes attributes;
    for (std::uint32_t v : {46u, std::uint32_t{kCanvas}, std::uint32_t{kCanvas}})
        Put32(attributes, v);
    attributes.resize(attributes.size() + 9, 0);  // resolution and its unit
    Put16(attributes, 2);                         // deflate
    Put16(attributes, 24);
    Put16(attributes, 3);
    attributes.resize(attributes.size() + 4 + 1 + 4 + 4, 0);
    Put16(attributes, kLayers);
    Put32(attributes, 1);
    const Bytes head = block(0, attributes);
    file.insert(file.end(), head.begin(), head.end());
    Bytes bank;
    std::vector<std::uint8_t> rgb(std::size_t(kSide) * 3);
    for (int i = 0; i < kLayers; ++i) {
        const int left = (i * 4999) % (kCanvas - kSide), top = (i * 7919) % (kCanvas - kSide);
        Bytes info;
        Put32(info, 0);  // its length, below
        Put16(info, 0);  // no name
        Put8(info, 1);   // raster
        for (int r = 0; r < 2; ++r)
            for (int v : {left, top, left + kSide, top + kSide})
                Put32(info, static_cast<std::uint32_t>(v));
        for (int v : {255, 0, 1}) Put8(info, static_cast<std::uint32_t>(v));
        info.resize(info.size() + 2 + 32 + 3 + 2 + 40 + 5, 0);
        Put32(info, 0, static_cast<std::uint32_t>(info.size()));
        Put32(info, 8);  // the bitmap chunk: one bitmap of three channels
        Put16(info, 1);
        Put16(info, 3);
        for (int c = 0; c < 3; ++c) {
            Bytes plane;
            for (int y = 0; y < kSide; ++y) {
                PhotoRow(rgb.data(), kSide, top + y, kCanvas);
                for (int x = 0; x < kSide; ++x) plane.push_back(rgb[3 * x + c]);
            }
            uLongf packedSize = compressBound(plane.size());
            Bytes packed(packedSize);
            compress2(packed.data(), &packedSize, plane.data(), plane.size(), 6);
            packed.resize(packedSize);
            Bytes channel;
            for (std::uint32_t v : {16u, std::uint32_t(packed.size()), std::uint32_t(plane.size())})
                Put32(channel, v);
            Put16(channel, 0);
            Put16(channel, static_cast<std::uint32_t>(c + 1));
            channel.insert(channel.end(), packed.begin(), packed.end());
            const Bytes b = block(5, channel);
            info.insert(info.end(), b.begin(), b.end());
        }
        const Bytes layer = block(4, info);
        bank.insert(bank.end(), layer.begin(), layer.end());
    }
    const Bytes tail = block(3, bank);
    file.insert(file.end(), tail.begin(), tail.end());
    Files::WithStream(path, [&](std::ofstream& out) { Write(out, file); });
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

// What a selection does to the picture box. A refused file shows its error instead.
void Select(const std::string& path, pw::app::PictureBox& box, QPixmap& target) {
    try {
        box.setPicture(pw::ReadPictureFile(path, box.deviceSize()));
    } catch (const pw::PictureError&) {
    }
    box.render(&target);
}

void BM_Select(benchmark::State& state, const char* name, const Files::Maker& make) {
    EnsureApplication();
    const std::string& path = TheFiles().Get(name, make);
    pw::app::PictureBox box;
    box.resize(kBoxWidth, kBoxHeight);
    QPixmap target(box.size());

    ResetPeak();
    const double before = StatusMB("VmRSS");
    Select(path, box, target);
    const double growth = StatusMB("VmHWM") - before;
    box.setPicture(QImage());

    for (auto _ : state) Select(path, box, target);

    const double boxImageMB = double(kBoxWidth) * kBoxHeight * 4 / (1024.0 * 1024.0);
    state.counters["growth_MB"] = growth;
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    state.counters["target_MB"] = 4 * boxImageMB + 64;
}

// libpng reading the file from disk row by row and dropping the rows.
void BM_LibpngStream(benchmark::State& state, const char* name, const Files::Maker& make) {
    const std::string& path = TheFiles().Get(name, make);
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        std::vector<std::uint8_t> row;
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
        } else {
            png_init_io(png, file);
            png_set_user_limits(png, 1u << 20, 1u << 20);
            png_read_info(png, info);
            const png_uint_32 w = png_get_image_width(png, info);
            const png_uint_32 h = png_get_image_height(png, info);
            row.resize(png_get_rowbytes(png, info));
            const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
            for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
                const png_uint_32 rows = interlaced ? PNG_PASS_ROWS(h, pass) : h;
                if (interlaced && PNG_PASS_COLS(w, pass) == 0) continue;
                for (png_uint_32 y = 0; y < rows; ++y) png_read_row(png, row.data(), nullptr);
            }
        }
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
    }
}

// As BM_Select, and says whether the picture showed (1) or was refused (0).
void BM_SelectShown(benchmark::State& state, const char* name, const Files::Maker& make) {
    BM_Select(state, name, make);
    double shown = 0;
    try {
        shown =
            pw::ReadPictureFile(TheFiles().Get(name, make), QSize(kBoxWidth, kBoxHeight)).isNull()
                ? 0
                : 1;
    } catch (const pw::PictureError&) {
    }
    state.counters["shown"] = shown;
}

#define PW_SELECT(label, file, maker) \
    BENCHMARK_CAPTURE(BM_Select, label, file, maker)->Unit(benchmark::kMillisecond)->Iterations(3)

PW_SELECT(png_100_megapixels, "photo.png", MakePng(PNG_INTERLACE_NONE));
BENCHMARK_CAPTURE(BM_LibpngStream, png_100_megapixels, "photo.png", MakePng(PNG_INTERLACE_NONE))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
PW_SELECT(interlaced_png_100_megapixels, "interlaced.png", MakePng(PNG_INTERLACE_ADAM7));
BENCHMARK_CAPTURE(BM_LibpngStream, interlaced_png_100_megapixels, "interlaced.png",
                  MakePng(PNG_INTERLACE_ADAM7))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
PW_SELECT(png16_100_megapixels, "photo16.png", MakePng16);
BENCHMARK_CAPTURE(BM_LibpngStream, png16_100_megapixels, "photo16.png", MakePng16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
PW_SELECT(deflate_tiff_100_megapixels, "deflate.tif", MakeTiff(COMPRESSION_ADOBE_DEFLATE));
PW_SELECT(lzw_tiff_100_megapixels, "lzw.tif", MakeTiff(COMPRESSION_LZW));
PW_SELECT(bmp_100_megapixels, "photo.bmp", MakeBmp);
PW_SELECT(psd_574_mb, "photo.psd", MakePsd);
PW_SELECT(pgm16_256_mb, "photo.pgm", MakePgm16);
PW_SELECT(jpeg_24_megapixels, "photo.jpg", MakeJpeg());
BENCHMARK_CAPTURE(BM_SelectShown, jpeg_progressive_48_megapixels, "progressive.jpg",
                  MakeProgressiveJpeg)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SelectShown, jpeg_progressive_13000_tiny, "tiny13000.jpg",
                  MakeTinyProgressiveJpeg(13000, false))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SelectShown, jpeg_progressive_16384_444_tiny, "tiny16384.jpg",
                  MakeTinyProgressiveJpeg(16384, true))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SelectShown, psp_65_layers_16384, "layers.psp", MakeManyLayerPsp)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
PW_SELECT(not_a_picture_1536_mb, "page.jpg", MakeNotAPicture);
PW_SELECT(tiff_unknown_codec, "unknown.tif", MakeUnknownCodecTiff);
PW_SELECT(tiff_one_strip_deflate, "strip_deflate.tif", MakeOneStripTiff(COMPRESSION_ADOBE_DEFLATE));
PW_SELECT(tiff_one_strip_lzw, "strip_lzw.tif", MakeOneStripTiff(COMPRESSION_LZW));
PW_SELECT(tiff_one_strip_zstd, "strip_zstd.tif", MakeOneStripTiff(COMPRESSION_ZSTD));
PW_SELECT(tiff_one_strip_lzma, "strip_lzma.tif", MakeOneStripTiff(COMPRESSION_LZMA));
PW_SELECT(tiff_one_strip_packbits, "strip_packbits.tif", MakeOneStripTiff(COMPRESSION_PACKBITS));
// One strip of 16384 x 16384 64-bit zeros (2 GB) written by libtiff's LZMA or zstd codec, whose
// stream header then asks a larger dictionary or window (`patch`, 0 for none): the LZMA file
// asks 1.5 GB, as a hostile file may, the zstd file 128 MB, as zstd --long=27 writes.
Files::Maker MakeZeroStripTiff(std::uint16_t compression, std::uint8_t patch) {
    return [compression, patch](const std::string& path) {
        std::vector<std::uint8_t> bytes = pw::test::ZeroStripTiff(compression);
        if (patch != 0) {
            std::uint8_t* head = bytes.data() + pw::test::GetTag(bytes, TIFFTAG_STRIPOFFSETS);
            if (compression == COMPRESSION_ZSTD) {
                head[5] = patch;  // the window descriptor
            } else {
                // The block header after the 12-byte stream header: size, flags, libtiff's
                // delta filter and its distance, LZMA2 and its dictionary, then its CRC-32.
                head[12 + 7] = patch;
                const auto crc = static_cast<std::uint32_t>(crc32(0, head + 12, 8));
                for (int i = 0; i < 4; ++i)
                    head[20 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
            }
        }
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
}

PW_SELECT(tiff_lzma_asking_1536_mb, "lzma_1536.tif", MakeZeroStripTiff(COMPRESSION_LZMA, 0x25));
PW_SELECT(tiff_zstd_asking_128_mb, "zstd_128.tif", MakeZeroStripTiff(COMPRESSION_ZSTD, 0x88));
PW_SELECT(tiff_zstd_zeros_own_window, "zstd_own.tif", MakeZeroStripTiff(COMPRESSION_ZSTD, 0));
PW_SELECT(rle_bmp_64_bytes, "tiny.bmp", MakeTinyRleBmp);
PW_SELECT(rle_tga_16000, "grey.tga", MakeRleTga);
PW_SELECT(gif_35_bytes, "tiny.gif", MakeTinyGif);

}  // namespace
