// SPDX-License-Identifier: MIT
// The window's waiter: while a download waits on a silent server, events are handled as they
// arrive, the busy cursor shows, and time spent in handlers does not count against the
// download's bounds.
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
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

// A pair of connected sockets; the test writes to one end to make the other readable.
struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~SocketPair() {
        for (const int fd : fds) ::close(fd);
    }
    void Poke() const { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
    void Drain() const {
        char c;
        EXPECT_EQ(::read(fds[0], &c, 1), 1);
    }
};

// The program's end abandons every wait: the ones running (the outer and the one nested in a
// handler) end at the deadline, and any later one fails at once.
TEST(EventLoopWaiter, WaitsRunningAtTheDeadlineEndAndLaterOnesFailAtOnce) {
    EnsureApplication();
    SocketPair outer, inner;
    EventLoopWaiter waiter;
    bool innerAbandoned = false;
    QTimer::singleShot(20, [&] {
        const WaitSocket socket{inner.fds[0], kWaitReadable};
        try {
            (void)waiter.Wait({&socket, 1}, 10s);
        } catch (const WaitAbandoned&) {
            innerAbandoned = true;
        }
    });
    waiter.AbandonWaitsAt(Clock::now() + 200ms);
    EXPECT_FALSE(waiter.abandoned());
    const auto start = Clock::now();
    const WaitSocket socket{outer.fds[0], kWaitReadable};
    EXPECT_THROW((void)waiter.Wait({&socket, 1}, 10s), WaitAbandoned);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_TRUE(innerAbandoned);
    EXPECT_TRUE(waiter.abandoned());
    EXPECT_THROW((void)waiter.Wait({}, 0ms), WaitAbandoned);
}

// Sockets announced through Watch keep their notifiers from wait to wait; a descriptor nobody
// announced (a worker's, say) is watched for one wait; both report what is ready.
TEST(EventLoopWaiter, WatchedSocketsAndOtherDescriptorsBothWake) {
    EnsureApplication();
    SocketPair watched, other;
    EventLoopWaiter waiter;
    waiter.Watch(watched.fds[0], kWaitReadable);
    const WaitSocket both[] = {{watched.fds[0], kWaitReadable}, {other.fds[0], kWaitReadable}};
    for (int round = 0; round < 3; ++round) {
        const SocketPair& poked = round % 2 ? other : watched;
        QTimer::singleShot(10, [&] { poked.Poke(); });
        const WaitResult result = waiter.Wait(both, 5s);
        ASSERT_EQ(result.ready.size(), 1u) << round;
        EXPECT_EQ(result.ready[0], (WaitSocket{poked.fds[0], kWaitReadable})) << round;
        poked.Drain();
    }
    // Nothing ready: the time runs out.
    EXPECT_TRUE(waiter.Wait(both, 30ms).ready.empty());
    waiter.Unwatch(watched.fds[0]);
    watched.Poke();
    EXPECT_EQ(waiter.Wait(both, 5s).ready.size(), 1u);
}

// A watched socket turns ready while a handler nested in its wait runs a loop of its own (a
// message box, say): that loop is not woken again and again, and the wait returns the socket
// once the handler is done.
TEST(EventLoopWaiter, ReadySocketDoesNotSpinALoopNestedInItsWait) {
    EnsureApplication();
    SocketPair watched;
    EventLoopWaiter waiter;
    waiter.Watch(watched.fds[0], kWaitReadable);
    int wakes = 0;
    QTimer::singleShot(10, [&] {
        watched.Poke();
        QEventLoop nested;
        QObject counter;
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                         &counter, [&] { ++wakes; });
        QTimer::singleShot(200, &nested, &QEventLoop::quit);
        nested.exec();
    });
    const WaitSocket socket{watched.fds[0], kWaitReadable};
    const WaitResult result = waiter.Wait({&socket, 1}, 5s);
    ASSERT_EQ(result.ready.size(), 1u);
    EXPECT_EQ(result.ready[0], socket);
    EXPECT_LT(wakes, 50);
    waiter.Unwatch(watched.fds[0]);
}

// Last: once the application has been told to quit, no loop of this thread runs again.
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
