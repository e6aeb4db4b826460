// SPDX-License-Identifier: MIT
// The window's waiter: while a download waits on a silent server, events are handled as they
// arrive, the busy cursor shows, and time spent in handlers does not count against the
// download's bounds.
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <thread>

#include "app/PictureBox.h"
#include "cache/DownloadToFile.h"
#include "support/DownloadFolder.h"
#include "support/ScriptedServer.h"
#include "tests/app/WindowFixture.h"
#include "viewer/EventLoopWaiter.h"

namespace pw::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct StampedEvent : QEvent {
    StampedEvent() : QEvent(QEvent::User), posted(Clock::now()) {}
    Clock::time_point posted;
};

struct LatencyRecorder : QObject {
    std::vector<double> ms;
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        const auto waited = Clock::now() - static_cast<StampedEvent*>(e)->posted;
        ms.push_back(std::chrono::duration<double, std::milli>(waited).count());
        return true;
    }
};

class EventLoopWaitTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        AddFallbackPicture();
        AddConfig("a", "[config]\nurl=http://pictures.test/a.png\nfiletype=.png\n");
    }
};

TEST_F(EventLoopWaitTest, EventsAreHandledAtOnceWhileTheServerIsSilent) {
    const std::string picture = EncodedPicture({40, 30}, "PNG", QColor(10, 200, 30));
    ScriptedServer server(ServerScript().Pause(900ms).Send(HttpResponse(picture)).Close());
    app::TForm2& w = Open();
    const std::uint16_t port = server.Port();
    w.setDownloader([port](const std::string& address, const CacheFolderHandle& cache,
                           const std::string& name, Waiter& waiter) {
        DownloadSettings settings;
        settings.loopbackPortOverride = port;
        return DownloadToFile(address, cache.folder(), name, waiter, settings);
    });
    Select(1);

    // Another thread posts, as the display server and the accessibility bus deliver events.
    LatencyRecorder recorder;
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(150ms);
        for (int i = 0; i < 20 && !stop; ++i) {
            QCoreApplication::postEvent(&recorder, new StampedEvent);
            std::this_thread::sleep_for(std::chrono::microseconds(13700));
        }
    });
    Qt::CursorShape cursorDuringDownload = Qt::ArrowCursor;
    QTimer::singleShot(100, [&] {
        if (const QCursor* c = QGuiApplication::overrideCursor()) cursorDuringDownload = c->shape();
    });
    w.Button1->click();
    stop = true;
    poster.join();

    EXPECT_EQ(w.Image1->picture().size(), QSize(40, 30));  // the download completed
    EXPECT_EQ(cursorDuringDownload, Qt::BusyCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ASSERT_GE(recorder.ms.size(), 10u);
    std::sort(recorder.ms.begin(), recorder.ms.end());
    // A wait on a clock would hold events for half its period on average; generous margins,
    // the benchmark gives the figures.
    EXPECT_LT(recorder.ms[recorder.ms.size() / 2], 5.0);
}

TEST(EventLoopWaiter, TimeInHandlersDoesNotCountAgainstTheIdleBound) {
    EnsureApplication();
    ScriptedServer server(ServerScript().Pause(700ms).Send(HttpResponse("late body")).Close());
    DownloadFolder folder;
    DownloadSettings settings;
    settings.idleTimeout = 400ms;
    // A handler that keeps a loop of its own running (as a message box does) for most of the
    // server's silence.
    QTimer::singleShot(50, [] {
        QEventLoop nested;
        QTimer::singleShot(550, &nested, &QEventLoop::quit);
        nested.exec();
    });
    EventLoopWaiter waiter;
    EXPECT_TRUE(DownloadToFile(server.Address(), folder.Path("1.jpg"), waiter, settings));
    EXPECT_EQ(ReadFile(folder.Path("1.jpg")), "late body");

    // Without the handler the same silence is too long.
    ScriptedServer silent(ServerScript().Pause(700ms).Send(HttpResponse("late body")).Close());
    EXPECT_FALSE(DownloadToFile(silent.Address(), folder.Path("2.jpg"), waiter, settings));
}

TEST(EventLoopWaiter, QuittingTheProgramAbandonsTheDownload) {
    EnsureApplication();
    ScriptedServer server(ServerScript().Stall());
    DownloadFolder folder;
    EventLoopWaiter waiter;
    QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
    EXPECT_THROW(DownloadToFile(server.Address(), folder.Path("1.jpg"), waiter), EventLoopEnded);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pw::test
