// SPDX-License-Identifier: MIT
// Small files that would cost a reader seconds or minutes: a metafile ends at its work budget and
// shows what it drew, and every family stops soon after its decode is cancelled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "pictures/PictureFile.h"
#include "support/SlowPictures.h"

namespace pw::test {
namespace {

using namespace std::chrono_literals;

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
        // Without a look at the token in its run of blank rows, it would fail at its end.
        {"TIFF of one huge strip of blank rows", "x.tif", [] { return BlankRowsTiff(); }},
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
