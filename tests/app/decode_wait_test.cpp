// SPDX-License-Identifier: MIT
// The window while a picture decodes: it keeps handling events, the newest selection's picture is
// the one shown, and a decode that was cancelled or overtaken shows and reports nothing.
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/PictureBox.h"
#include "app/TitleLabel.h"
#include "pictures/kit/PictureReader.h"
#include "platform/FileSystem.h"
#include "support/SlowPictures.h"
#include "tests/app/WindowFixture.h"

namespace pw::test {
namespace {

using namespace std::chrono_literals;

class DecodeWaitTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        AddFallbackPicture();
        // Entry 1 takes seconds to draw, entry 2 a moment.
        AddConfig("a", "[config]\nfiletype=.emf\ntitle=Slow\n");
        AddConfig("b", "[config]\nfiletype=.png\ntitle=Quick\n");
        MakeDirs(CacheDir());
        const Bytes slow = WidePenPolylineEmf(20000);
        WriteFile(CacheDir() + "/1.emf", std::string(slow.begin(), slow.end()));
        WriteFile(CacheDir() + "/2.png", EncodedPicture({40, 40}, "PNG", Qt::darkGreen));
        Open();
    }
    QSize Shown() const { return form->Image1->picture().size(); }
};

TEST_F(DecodeWaitTest, EventsAreHandledWhileAPictureDecodesAndTheNewestSelectionWins) {
    const QImage before = form->Image1->picture();
    bool handledDuringDecode = false;
    QString titleDuringDecode;
    bool oldPictureDuringDecode = false;
    QTimer::singleShot(0, [&] {
        handledDuringDecode = true;
        titleDuringDecode = form->Label1->caption();
        oldPictureDuringDecode = form->Image1->picture() == before;
        Select(2);  // nested in the slow decode's wait
    });
    Select(1);
    EXPECT_TRUE(handledDuringDecode);
    EXPECT_EQ(titleDuringDecode, "Slow");  // the text comes before the picture
    EXPECT_TRUE(oldPictureDuringDecode);   // the old picture stays until a new one is ready
    EXPECT_EQ(Shown(), QSize(40, 40));     // the newer selection's picture, not the slow one
    EXPECT_EQ(form->Label1->caption(), "Quick");
    EXPECT_TRUE(displays.reports.empty());
}

TEST_F(DecodeWaitTest, ACancelledDecodeThatFailsReportsNothing) {
    const QImage before = form->Image1->picture();
    bool shown = false;
    QTimer::singleShot(0, [&] { form->pictureLoader().CancelRunning(); });
    form->guard().Run([&] {
        const auto picture = form->pictureLoader().Decode([](const CancelToken& cancel) -> QImage {
            while (!cancel.cancelled()) std::this_thread::sleep_for(1ms);
            throw PictureError("Broken picture");
        });
        shown = picture.has_value();
        if (picture) form->ShowPicture(*picture);
    });
    EXPECT_FALSE(shown);
    EXPECT_TRUE(displays.reports.empty());
    EXPECT_EQ(form->Image1->picture(), before);
}

TEST_F(DecodeWaitTest, ADecodeThatEndsAfterANewerOneStartedIsDropped) {
    // The first decode does not look at its token: it ends with its picture all the same, after
    // the newer selection has started, and that picture is dropped.
    std::atomic<bool> newerStarted = false;
    std::optional<QImage> first;
    QTimer::singleShot(0, [&] {
        newerStarted = true;
        Select(2);
    });
    form->guard().Run([&] {
        first = form->pictureLoader().Decode([&](const CancelToken&) {
            while (!newerStarted) std::this_thread::sleep_for(1ms);
            QImage red(10, 10, QImage::Format_RGB32);
            red.fill(Qt::red);
            return red;
        });
        if (first) form->ShowPicture(*first);
    });
    EXPECT_FALSE(first.has_value());
    EXPECT_EQ(Shown(), QSize(40, 40));
    EXPECT_TRUE(displays.reports.empty());
}

TEST_F(DecodeWaitTest, ALoadCommandCancelsTheRunningDecode) {
    const QImage before = form->Image1->picture();
    // A download that fails at once: the command shows nothing, and the slow picture it
    // cancelled does not come either.
    form->setDownloader([](const std::string&, const CacheFolderHandle&, const std::string&,
                           Waiter&) { return false; });
    QTimer::singleShot(0, [&] { form->Button1->click(); });
    Select(1);
    EXPECT_EQ(form->Image1->picture(), before);
    EXPECT_TRUE(displays.reports.empty());
}

TEST_F(DecodeWaitTest, ClosingTheWindowDuringADecodeEndsIt) {
    form->show();
    const QImage before = form->Image1->picture();
    QTimer::singleShot(0, [&] { form->close(); });
    Select(1);
    EXPECT_EQ(form->Image1->picture(), before);
    EXPECT_TRUE(displays.reports.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 2000));
    form->Shutdown();
    EXPECT_FALSE(GetFileAttributes(CacheDir()).exists);
}

}  // namespace
}  // namespace pw::test
