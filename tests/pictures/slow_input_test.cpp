// SPDX-License-Identifier: MIT
// Small files that would cost a reader seconds or minutes: a metafile ends at its work budget and
// shows what it drew, and every family stops soon after its decode is cancelled.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "pictures/PictureFile.h"
#include "support/SlowPictures.h"
#include "support/TiffTestWriter.h"

namespace pw::test {
namespace {

using namespace std::chrono_literals;

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
    PutBe32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBe32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), typed.size())));
}

// A grey PNG one pixel wide and `height` rows tall: each row costs the decoder a call, however
// little it holds.
Bytes TallPng(std::uint32_t height) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBe32(header, 1);
    PutBe32(header, height);
    for (std::uint8_t v : {8, 0, 0, 0, 0}) header.push_back(v);
    PutChunk(out, "IHDR", header);
    const Bytes rows(std::size_t{height} * 2, 0);  // filter byte and pixel, all zero
    uLongf size = compressBound(rows.size());
    Bytes packed(size);
    compress2(packed.data(), &size, rows.data(), rows.size(), 1);
    packed.resize(size);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", {});
    return out;
}

// A deflate TIFF of large strips of grey (one strip when `rowsPerStrip` is `side`).
Bytes HugeStripTiff(std::uint32_t side, std::uint32_t rowsPerStrip) {
    detail::MemoryFile file;
    TIFF* tiff =
        TIFFClientOpen("slow", "w", &file, detail::MemRead, detail::MemWrite, detail::MemSeek,
                       detail::MemClose, detail::MemSize, detail::MemMap, detail::MemUnmap);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const std::vector<std::uint8_t> strip(std::size_t{side} * rowsPerStrip, 0x80);
    for (std::uint32_t top = 0, i = 0; top < side; top += rowsPerStrip, ++i)
        TIFFWriteEncodedStrip(tiff, i, const_cast<std::uint8_t*>(strip.data()),
                              static_cast<tmsize_t>(std::min(rowsPerStrip, side - top)) * side);
    TIFFClose(tiff);
    return file.bytes;
}

struct SlowCase {
    const char* name;
    const char* file;
    std::function<Bytes()> make;
};

const std::vector<SlowCase>& SlowCases() {
    static const std::vector<SlowCase> cases = {
        {"metafile polyline with a wide pen", "x.emf", [] { return WidePenPolylineEmf(20000); }},
        {"metafile of many large ellipses", "x.emf", [] { return ManyEllipsesEmf(25000); }},
        {"TIFF of large deflate strips", "x.tif", [] { return HugeStripTiff(8192, 2048); }},
        {"TIFF of one huge deflate strip", "x.tif", [] { return HugeStripTiff(8192, 8192); }},
        {"PNG of many tiny rows", "x.png", [] { return TallPng(1u << 24); }},
    };
    return cases;
}

TEST(SlowInputs, AMetafileEndsAtItsBudgetShowingWhatItDrew) {
    for (const SlowCase& c : SlowCases()) {
        if (std::string_view(c.file) != "x.emf") continue;
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make();
        const QImage image = DecodePicture(c.file, bytes, QSize(689, 468));
        ASSERT_FALSE(image.isNull());
        // Drawn in part at least: not the blank page.
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; y += 4)
            for (int x = 0; x < image.width() && !drawn; x += 4)
                drawn = (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_TRUE(drawn);
    }
}

TEST(SlowInputs, EveryFamilyStopsWhenItsDecodeIsCancelled) {
    for (const SlowCase& c : SlowCases()) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make();
        CancelToken token;
        std::atomic<bool> started = false;
        // Cancelled once the decode is under way, long before any of these could end.
        std::thread canceller([&] {
            while (!started) std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(20ms);
            token.Cancel();
        });
        started = true;
        EXPECT_THROW(DecodePicture(c.file, bytes, QSize(689, 468), &token), DecodeCancelled);
        canceller.join();
    }
}

TEST(SlowInputs, ACancelledDecodeIsNotAPictureError) {
    CancelToken token;
    token.Cancel();
    const Bytes bytes = WidePenPolylineEmf(100);
    try {
        (void)DecodePicture("x.emf", bytes, {}, &token);
        FAIL() << "decoded";
    } catch (const PictureError&) {
        FAIL() << "reported as a picture error";
    } catch (const DecodeCancelled&) {
    }
}

}  // namespace
}  // namespace pw::test
