// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QBuffer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/EntryListBox.h"
#include "app/PictureBox.h"
#include "app/TitleLabel.h"
#include "cache/DownloadToFile.h"
#include "platform/FileSystem.h"
#include "support/ScriptedServer.h"
#include "tests/app/WindowFixture.h"

namespace pw::test {
namespace {

using namespace std::chrono_literals;

std::string PngOf(QColor color, QSize size = {100, 100}) {
    return EncodedPicture(size, "PNG", color);
}

ServerScript Serve(const std::string& body, std::chrono::milliseconds delay = 0ms) {
    ServerScript script;
    if (delay.count() > 0) script.Pause(delay);
    return script.Send(HttpResponse(body)).Close();
}

ServerScript NotFound() {
    return ServerScript().Send(HttpResponse("", "HTTP/1.1 404 Not Found")).Close();
}

// The request line of a raw request head.
std::string RequestLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

class LoadCommandsTest : public WindowTest {
  protected:
    std::unique_ptr<ScriptedServer> server;
    const std::string red = PngOf(QColor(220, 30, 40));
    const std::string blue = PngOf(QColor(20, 40, 210), {50, 20});

    void SetUp() override {
        WindowTest::SetUp();
        AddFallbackPicture();
    }
    // Every download of the window goes to the scripted server, the built-in entry's too.
    app::TForm2& OpenWith(std::vector<ServerScript> scripts) {
        server = std::make_unique<ScriptedServer>(std::move(scripts));
        app::TForm2& w = Open();
        const std::uint16_t port = server->Port();
        w.setDownloader([port](const std::string& address, const CacheFolderHandle& cache,
                               const std::string& name, Waiter& waiter) {
            DownloadSettings settings;
            settings.loopbackPortOverride = port;
            return DownloadToFile(address, cache.folder(), name, waiter, settings);
        });
        return w;
    }
    void Entry(const std::string& sub, const std::string& path,
               const std::string& fileType = ".png") {
        AddConfig(sub, "[config]\nurl=http://pictures.test" + path + "\nfiletype=" + fileType +
                           "\ntitle=Title " + sub + "\nopisatie=About " + sub +
                           "\ntab_title=" + sub + "\n");
    }
    std::vector<std::string> RequestLines() const {
        std::vector<std::string> lines;
        for (const std::string& head : server->Requests()) lines.push_back(RequestLine(head));
        return lines;
    }
};

TEST_F(LoadCommandsTest, Button1FetchesTheSelectedEntryAndShowsItStretched) {
    Entry("a", "/a.png");
    app::TForm2& w = OpenWith({Serve(red)});
    Select(1);
    ASSERT_EQ(w.Image1->picture().size(), QSize(464, 311));  // the fallback
    w.Button1->click();
    EXPECT_EQ(ReadFile(CacheDir() + "/1.png"), red);
    EXPECT_EQ(RequestLines(), (std::vector<std::string>{"GET /a.png HTTP/1.1"}));
    EXPECT_EQ(w.Image1->picture().size(), QSize(100, 100));
    EXPECT_EQ(w.Image1->scaledPicture().size(), w.Image1->deviceSize());
    EXPECT_EQ(w.Image1->scaledPicture().pixelColor(w.Image1->deviceSize().width() - 1, 0),
              QColor(220, 30, 40));
    EXPECT_EQ(w.Label1->caption(), "Title a");
    EXPECT_EQ(w.Memo1->toPlainText(), "About a");
    EXPECT_TRUE(displays.reports.empty());
}

TEST_F(LoadCommandsTest, FailingSourceChangesNothing) {
    Entry("a", "/a.png");
    app::TForm2& w = OpenWith({NotFound()});
    Select(1);
    const QImage before = w.Image1->picture();
    w.Button1->click();
    EXPECT_EQ(w.Image1->picture(), before);
    EXPECT_FALSE(GetFileAttributes(CacheDir() + "/1.png").exists);
    EXPECT_TRUE(displays.reports.empty());
    EXPECT_EQ(server->ConnectionCount(), 1u);
}

TEST_F(LoadCommandsTest, UnknownFileTypeIsReportedAfterTheDownloadAndTheFileStays) {
    Entry("a", "/page", ".html");
    app::TForm2& w = OpenWith({Serve("<html></html>")});
    Select(1);
    const QImage before = w.Image1->picture();
    w.Button1->click();
    EXPECT_EQ(displays.reports, (std::vector<QString>{"Unknown picture file extension (.html)"}));
    EXPECT_EQ(ReadFile(CacheDir() + "/1.html"), "<html></html>");
    EXPECT_EQ(w.Image1->picture(), before);
}

TEST_F(LoadCommandsTest, FileTypeLeadingOutOfTheCacheIsNeverFetched) {
    Entry("a", "/a.png", "/../escape.png");
    app::TForm2& w = OpenWith({Serve(red)});
    Select(1);
    displays.reports.clear();
    w.Button1->click();
    EXPECT_EQ(server->ConnectionCount(), 0u);
    EXPECT_FALSE(GetFileAttributes(dir / "tmp/escape.png").exists);
}

TEST_F(LoadCommandsTest, Button2FetchesEveryEntryOnceInOrderThenShowsTheSelection) {
    Entry("a", "/a.png");
    Entry("b", "/b.png");
    app::TForm2& w = OpenWith({Serve(blue), Serve(red), Serve(blue)});
    Select(1);
    w.Button2->click();
    EXPECT_EQ(RequestLines(),
              (std::vector<std::string>{"GET /image/jpeg HTTP/1.1", "GET /a.png HTTP/1.1",
                                        "GET /b.png HTTP/1.1"}));
    EXPECT_EQ(server->Requests()[0].find("Host: httpbin.org\r\n") != std::string::npos, true);
    EXPECT_EQ(ReadFile(CacheDir() + "/1.png"), red);
    EXPECT_EQ(w.Image1->picture().size(), QSize(100, 100));
    EXPECT_TRUE(displays.reports.empty());
}

TEST_F(LoadCommandsTest, Button2GoesOnPastAFailureAndReportsTheMissingSelectedPicture) {
    Entry("a", "/a.png");
    Entry("b", "/b.png");
    app::TForm2& w = OpenWith({Serve(blue), NotFound(), Serve(red)});
    Select(1);
    const QImage before = w.Image1->picture();
    w.Button2->click();
    EXPECT_EQ(server->ConnectionCount(), 3u);
    EXPECT_EQ(ReadFile(CacheDir() + "/2.png"), red);
    ASSERT_EQ(displays.reports.size(), 1u);
    EXPECT_EQ(displays.reports[0], QString::fromStdString("Cannot open file \"" + CacheDir() +
                                                          "/1.png\". No such file or directory."));
    EXPECT_EQ(w.Image1->picture(), before);
}

TEST_F(LoadCommandsTest, SelectingAnotherEntryWhileTheDownloadWaits) {
    Entry("a", "/a.png");
    Entry("b", "/b.png");
    app::TForm2& w = OpenWith({Serve(red, 1000ms)});
    Select(1);
    QSize shownDuringDownload;
    QString titleDuringDownload;
    QTimer::singleShot(100, [&] {
        Select(2);  // handled inside the waiting download
        shownDuringDownload = w.Image1->picture().size();
        titleDuringDownload = w.Label1->caption();
    });
    w.Button1->click();
    EXPECT_EQ(titleDuringDownload, "Title b");
    EXPECT_EQ(shownDuringDownload, QSize(464, 311));  // b has no picture yet: the fallback
    // The download was for the entry selected at the press: its picture, b's text.
    EXPECT_EQ(w.Image1->picture().size(), QSize(100, 100));
    EXPECT_EQ(w.Label1->caption(), "Title b");
    EXPECT_EQ(w.Memo1->toPlainText(), "About b");
    EXPECT_EQ(RequestLines(), (std::vector<std::string>{"GET /a.png HTTP/1.1"}));
}

TEST_F(LoadCommandsTest, ClickDuringADownloadNestsAndFinishesFirst) {
    Entry("a", "/a.png");
    Entry("b", "/b.png");
    app::TForm2& w = OpenWith({Serve(red, 1000ms), Serve(blue)});
    Select(1);
    QSize innerResult;
    QTimer::singleShot(100, [&] {
        Select(2);
        w.Button1->click();  // nested: b is fetched and shown before a's download goes on
        innerResult = w.Image1->picture().size();
    });
    w.Button1->click();
    EXPECT_EQ(innerResult, QSize(50, 20));
    EXPECT_EQ(w.Image1->picture().size(), QSize(100, 100));  // the outer one shows last
    EXPECT_EQ(ReadFile(CacheDir() + "/1.png"), red);
    EXPECT_EQ(ReadFile(CacheDir() + "/2.png"), blue);
}

TEST_F(LoadCommandsTest, Button3TogglesTheTimer) {
    app::TForm2& w = OpenWith({Serve(red)});
    std::vector<std::pair<bool, QString>> states;
    for (int i = 0; i < 3; ++i) {
        w.Button3->click();
        states.emplace_back(w.Timer1->isActive(), w.Button3->text());
    }
    EXPECT_EQ(states,
              (std::vector<std::pair<bool, QString>>{{true, "off"}, {false, "on"}, {true, "off"}}));
    EXPECT_EQ(w.Timer1->interval(), 5000);
}

TEST_F(LoadCommandsTest, TimerFetchesTheSelectedEntryAtEveryTick) {
    Entry("a", "/a.png");
    Entry("b", "/b.png");
    app::TForm2& w = OpenWith({Serve(red)});
    Select(1);
    w.Timer1->setInterval(50);  // five seconds in the program; short here
    w.Button3->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->ConnectionCount() >= 2; }, 5000));
    EXPECT_EQ(RequestLines()[0], "GET /a.png HTTP/1.1");
    EXPECT_EQ(RequestLines()[1], "GET /a.png HTTP/1.1");
    Select(2);
    const std::size_t seen = server->ConnectionCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->ConnectionCount() >= seen + 2; }, 5000));
    w.Button3->click();
    const auto lines = RequestLines();
    EXPECT_EQ(lines[seen + 1], "GET /b.png HTTP/1.1");
    EXPECT_EQ(w.Image1->picture().size(), QSize(100, 100));
}

TEST_F(LoadCommandsTest, TickIsSkippedWhileATimedRefreshWaits) {
    Entry("a", "/a.png");
    app::TForm2& w = OpenWith({Serve(red, 2000ms)});
    Select(1);
    w.Timer1->setInterval(20);
    std::size_t connectionsWhileWaiting = 0;
    // Fires inside the first refresh's wait, after many ticks fell due.
    QTimer::singleShot(800, [&] {
        connectionsWhileWaiting = server->ConnectionCount();
        w.Button3->click();
    });
    w.Button3->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Timer1->isActive(); }, 5000));
    EXPECT_EQ(connectionsWhileWaiting, 1u);
}

TEST_F(LoadCommandsTest, TickIsSkippedWhileAnExceptionReportIsOpen) {
    Entry("a", "/a.png");
    app::TForm2& w = OpenWith({Serve(red)});
    Select(1);
    w.Timer1->setInterval(20);
    w.Button3->click();
    std::size_t connectionsWhileOpen = 99;
    displays.onShow = [&] {
        QTest::qWait(200);  // the report stays open while ticks fall due
        connectionsWhileOpen = server->ConnectionCount();
    };
    app::ShowExceptionReport("Some failure");
    w.Button3->click();
    EXPECT_EQ(connectionsWhileOpen, 0u);
}

TEST_F(LoadCommandsTest, ClosingDuringLoadAllFinishesTheLoopThenCloses) {
    Entry("a", "/a.png");
    Entry("b", "/b.png");
    app::TForm2& w = OpenWith({Serve(red, 400ms)});
    w.show();
    QTimer::singleShot(100, [&] { w.close(); });
    bool visibleAfterClose = false;
    QTimer::singleShot(150, [&] { visibleAfterClose = w.isVisible(); });
    w.Button2->click();
    EXPECT_TRUE(visibleAfterClose);  // the window stays until the handler has returned
    EXPECT_EQ(server->ConnectionCount(), 3u);
    EXPECT_TRUE(FileExists(CacheDir() + "/2.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 2000));
    w.Shutdown();
    EXPECT_FALSE(GetFileAttributes(CacheDir()).exists);
}

// A server that keeps the download alive with a byte now and then: once the window is closed
// the command gets its few seconds, then the download is abandoned, the earlier picture stays,
// and the window closes.
TEST_F(LoadCommandsTest, ClosingDuringADripAbandonsTheDownloadOnceTheGraceIsUp) {
    Entry("a", "/a.png");
    const std::string drip(25, 'x');
    app::TForm2& w = OpenWith({ServerScript()
                                   .Send("HTTP/1.1 200 OK\r\nContent-Length: 25\r\n\r\n")
                                   .Drip(drip, 1, 200ms)
                                   .Close()});
    w.setEndGrace(600ms);
    WriteFile(CacheDir() + "/1.png", red);
    w.show();
    Select(1);
    QTimer::singleShot(100, [&] { w.close(); });
    const auto start = std::chrono::steady_clock::now();
    w.Button1->click();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(ReadFile(CacheDir() + "/1.png"), red);
    for (const auto& e : std::filesystem::directory_iterator(CacheDir()))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
    EXPECT_TRUE(displays.reports.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 2000));
}

// Closing during the load-all command with every server silent: past the grace no further entry
// is fetched, and no report about the selected entry's missing picture comes up.
TEST_F(LoadCommandsTest, ClosingDuringLoadAllOnSilentServersEndsSoonWithoutAReport) {
    Entry("a", "/a.png");
    Entry("b", "/b.png");
    Entry("c", "/c.png");
    app::TForm2& w = OpenWith({ServerScript().Stall(), ServerScript().Stall(),
                               ServerScript().Stall(), ServerScript().Stall()});
    const std::uint16_t port = server->Port();
    w.setDownloader([port](const std::string& address, const CacheFolderHandle& cache,
                           const std::string& name, Waiter& waiter) {
        DownloadSettings settings;
        settings.loopbackPortOverride = port;
        settings.idleTimeout = 1500ms;
        return DownloadToFile(address, cache.folder(), name, waiter, settings);
    });
    w.setEndGrace(500ms);
    w.show();
    Select(1);
    QTimer::singleShot(100, [&] { w.close(); });
    const auto start = std::chrono::steady_clock::now();
    w.Button2->click();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1400ms);
    EXPECT_EQ(server->ConnectionCount(), 1u);
    EXPECT_TRUE(displays.reports.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 2000));
}

// The session ends while a download waits: the shutdown runs right there, and the cache folder
// goes with the download's temporary file in it; message boxes no longer wait for the user.
TEST_F(LoadCommandsTest, EndOfSessionDuringADownloadRemovesTheCacheAtOnce) {
    Entry("a", "/a.png");
    app::TForm2& w = OpenWith({ServerScript().Stall()});
    const std::uint16_t port = server->Port();
    w.setDownloader([port](const std::string& address, const CacheFolderHandle& cache,
                           const std::string& name, Waiter& waiter) {
        DownloadSettings settings;
        settings.loopbackPortOverride = port;
        settings.idleTimeout = 1s;
        return DownloadToFile(address, cache.folder(), name, waiter, settings);
    });
    Select(1);
    bool partWhileWaiting = false;
    bool cacheGone = false;
    QTimer::singleShot(300, [&] {
        for (const auto& e : std::filesystem::directory_iterator(CacheDir()))
            partWhileWaiting |= e.path().extension() == ".part";
        w.EndSession();
        cacheGone = !GetFileAttributes(CacheDir()).exists;
    });
    w.Button1->click();
    EXPECT_TRUE(partWhileWaiting);
    EXPECT_TRUE(cacheGone);
    EXPECT_TRUE(app::ProgramEnding());
    EXPECT_FALSE(w.isVisible());
}

}  // namespace
}  // namespace pw::test
