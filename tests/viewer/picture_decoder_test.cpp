// SPDX-License-Identifier: MIT
// The decoding thread on its own, waited for on plain poll(): what comes back, what is dropped,
// and that it stops.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "pictures/kit/PictureReader.h"
#include "support/HookWaiter.h"
#include "viewer/PictureDecoder.h"

namespace pw::test {
namespace {

using namespace std::chrono_literals;

QImage Filled(QColor colour) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Runs until cancelled, as a reader of a huge picture does.
QImage UntilCancelled(const CancelToken& cancel) {
    for (;;) {
        cancel.Check();
        std::this_thread::sleep_for(1ms);
    }
}

TEST(PictureDecoder, GivesThePictureOrTheReadersError) {
    PictureDecoder decoder;
    PollWaiter waiter;
    const auto picture = decoder.Decode([](const CancelToken&) { return Filled(Qt::red); }, waiter);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->pixelColor(0, 0), QColor(Qt::red));
    EXPECT_THROW(
        decoder.Decode([](const CancelToken&) -> QImage { throw PictureError("bad"); }, waiter),
        PictureError);
}

// The error a decode ends with is the window thread's own: it may read and drop it while the
// worker is still finishing its turn. A waiter that spins takes the result the moment it is
// there, while the worker is still waking it, so a reference the worker kept would be dropped
// after the window's last read (ThreadSanitizer sees that as a race on the freed message).
TEST(PictureDecoder, TheErrorIsTheWindowThreadsOwnOnceHandedOver) {
    struct Spinning : Waiter {
        WaitResult Wait(std::span<const WaitSocket>, std::chrono::milliseconds) override {
            return {};
        }
    } spinning;
    PictureDecoder decoder;
    const std::string text(200, 'x');  // on the heap, not inside the exception
    for (int i = 0; i < 3000; ++i) {
        try {
            (void)decoder.Decode([&](const CancelToken&) -> QImage { throw PictureError(text); },
                                 spinning);
            ADD_FAILURE() << "no error";
        } catch (const PictureError& e) {
            ASSERT_EQ(e.what(), text);
        }
    }
    // Errors that are no reader's keep their text too, and a cancelled decode stays silent.
    EXPECT_THROW(
        decoder.Decode([](const CancelToken&) -> QImage { throw std::bad_alloc(); }, spinning),
        std::bad_alloc);
    try {
        (void)decoder.Decode(
            [](const CancelToken&) -> QImage { throw std::runtime_error("not a picture's"); },
            spinning);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "not a picture's");
    }
    EXPECT_FALSE(
        decoder.Decode([](const CancelToken&) -> QImage { throw DecodeCancelled(); }, spinning));
}

TEST(PictureDecoder, ANewerDecodeStartedDuringTheWaitWinsAndTheOlderReportsNothing) {
    PictureDecoder decoder;
    std::optional<QImage> newer;
    bool nested = false;
    HookWaiter waiter([&] {
        if (nested) return;
        nested = true;
        PollWaiter plain;
        newer = decoder.Decode([](const CancelToken&) { return Filled(Qt::green); }, plain);
    });
    // The older one fails once cancelled: that failure is not passed on either.
    const auto older = decoder.Decode(
        [](const CancelToken& cancel) -> QImage {
            while (!cancel.cancelled()) std::this_thread::sleep_for(1ms);
            throw PictureError("late failure");
        },
        waiter);
    EXPECT_FALSE(older.has_value());
    ASSERT_TRUE(newer.has_value());
    EXPECT_EQ(newer->pixelColor(0, 0), QColor(Qt::green));
}

TEST(PictureDecoder, CancellingStopsTheRunningDecode) {
    PictureDecoder decoder;
    HookWaiter waiter([&] { decoder.CancelRunning(); });
    EXPECT_FALSE(decoder.Decode(UntilCancelled, waiter).has_value());
    // The worker is free again for the next one.
    PollWaiter plain;
    EXPECT_TRUE(decoder.Decode([](const CancelToken&) { return Filled(Qt::blue); }, plain));
}

TEST(PictureDecoder, StoppingEndsTheWorkerAndRefusesLaterDecodes) {
    PictureDecoder decoder;
    HookWaiter waiter([&] { decoder.Stop(); });
    EXPECT_FALSE(decoder.Decode(UntilCancelled, waiter).has_value());
    PollWaiter plain;
    std::atomic<bool> ran = false;
    EXPECT_FALSE(decoder.Decode(
        [&](const CancelToken&) {
            ran = true;
            return Filled(Qt::blue);
        },
        plain));
    EXPECT_FALSE(ran);
}

TEST(PictureDecoder, AWaiterThatThrowsCancelsTheDecode) {
    PictureDecoder decoder;
    struct Failing : Waiter {
        WaitResult Wait(std::span<const WaitSocket>, std::chrono::milliseconds) override {
            throw std::runtime_error("the loop ended");
        }
    } failing;
    EXPECT_THROW(decoder.Decode(UntilCancelled, failing), std::runtime_error);
    PollWaiter plain;
    EXPECT_TRUE(decoder.Decode([](const CancelToken&) { return Filled(Qt::blue); }, plain));
}

}  // namespace
}  // namespace pw::test
