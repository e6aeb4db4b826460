// SPDX-License-Identifier: MIT
// The cause a failed download keeps beside its false result, against a scripted loopback server:
// the status and its reason, a refused connection, silence, https, a file that cannot be written.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

#include "cache/DownloadToFile.h"
#include "support/DownloadFolder.h"
#include "support/ScriptedServer.h"

namespace pw {
namespace {

using namespace std::chrono_literals;
using test::HttpResponse;
using test::ServerScript;

// Files of this process may grow no larger than `bytes` while it lives; a write beyond fails with
// EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

ServerScript Replies(std::string bytes) { return ServerScript().Send(std::move(bytes)).Close(); }

struct Case {
    const char* name;
    std::string address;  // "{A}": the server, "{U}": a port where nothing listens
    ServerScript script;
    HttpFailureKind kind;
    int status = 0;
    std::string reason;
};

std::string Fill(std::string text, const std::string& server, std::uint16_t unused) {
    if (auto at = text.find("{A}"); at != std::string::npos) text.replace(at, 3, server);
    if (auto at = text.find("{U}"); at != std::string::npos)
        text.replace(at, 3, std::to_string(unused));
    return text;
}

TEST(DownloadFailure, KeepsTheCause) {
    const std::string ok = HttpResponse("picture");
    const Case cases[] = {
        {"NotFound", "http://{A}/", Replies(HttpResponse("x", "HTTP/1.1 404 Not Found")),
         HttpFailureKind::kStatus, 404, "Not Found"},
        {"ServerError", "http://{A}/",
         Replies(HttpResponse("", "HTTP/1.1 500 Internal Server Error")), HttpFailureKind::kStatus,
         500, "Internal Server Error"},
        {"NoReason", "http://{A}/", Replies(HttpResponse("", "HTTP/1.1 403")),
         HttpFailureKind::kStatus, 403, ""},
        {"ReasonWithControlBytesCut", "http://{A}/",
         Replies(HttpResponse("", "HTTP/1.1 410 Gone\x01 away")), HttpFailureKind::kStatus, 410,
         "Gone"},
        {"Moved", "http://{A}/",
         Replies("HTTP/1.1 301 Moved Permanently\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n"),
         HttpFailureKind::kRedirect, 301, "Moved Permanently"},
        {"NotModified", "http://{A}/", Replies("HTTP/1.1 304 Not Modified\r\n\r\n"),
         HttpFailureKind::kStatus, 304, "Not Modified"},
        {"Refused", "http://127.0.0.1:{U}/a.jpg", ServerScript(), HttpFailureKind::kRefused, 0, ""},
        {"Https", "HTTPS://{A}/a.jpg", Replies(ok), HttpFailureKind::kHttps, 0, ""},
        {"NoScheme", "{A}/a.jpg", Replies(ok), HttpFailureKind::kBadAddress, 0, ""},
        {"BadPort", "http://127.0.0.1:http/a.jpg", Replies(ok), HttpFailureKind::kBadAddress, 0,
         ""},
        {"UnknownHost", "http://" + std::string(70, 'q') + ".invalid/a.jpg", ServerScript(),
         HttpFailureKind::kNameLookup, 0, ""},
        {"Silent", "http://{A}/", ServerScript().Stall(), HttpFailureKind::kNoAnswer, 0, ""},
        {"BodyCutShort", "http://{A}/",
         Replies("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(600, 'x')),
         HttpFailureKind::kCutShort, 200, "OK"},
        {"ChunkSizeNotHex", "http://{A}/",
         Replies("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"),
         HttpFailureKind::kBadResponse, 200, "OK"},
        {"HeadCutShort", "http://{A}/", Replies("HTTP/1.1 200 OK\r\nContent-Len"),
         HttpFailureKind::kCutShort, 200, "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedServer server(c.script);
        const std::string address = Fill(c.address, "127.0.0.1:" + std::to_string(server.Port()),
                                         test::UnusedLoopbackPort());
        test::DownloadFolder folder;
        DownloadSettings settings;
        settings.idleTimeout = 300ms;
        PollWaiter waiter;
        DownloadFailure why;
        why.error = 99;  // a stale value is overwritten
        EXPECT_FALSE(DownloadToFile(address, FolderHandle::Open(folder.Path("")), "1.jpg", waiter,
                                    settings, &why));
        EXPECT_EQ(why.http.kind, c.kind);
        EXPECT_EQ(why.file, DownloadFileTrouble::kNone);
        EXPECT_EQ(why.error, 0);
        if (c.status != 0) {
            EXPECT_EQ(why.http.status, c.status);
            EXPECT_EQ(why.http.reason, c.reason);
        }
    }
}

TEST(DownloadFailure, BodyLargerThanTheCeilingIsTooLarge) {
    test::ScriptedServer server(Replies(HttpResponse(std::string(4097, 'p'))));
    test::DownloadFolder folder;
    DownloadSettings settings;
    settings.maxBodyBytes = 4096;
    PollWaiter waiter;
    DownloadFailure why;
    EXPECT_FALSE(DownloadToFile(server.Address("/"), FolderHandle::Open(folder.Path("")), "1.jpg",
                                waiter, settings, &why));
    EXPECT_EQ(why.http.kind, HttpFailureKind::kTooLarge);
}

TEST(DownloadFailure, FileTroubleAndSuccessClearsTheRecord) {
    test::ScriptedServer server(Replies(HttpResponse("picture")));
    test::DownloadFolder folder;
    test::WriteFile(folder.Path("1.jpg"), "earlier");
    ASSERT_EQ(::chmod(folder.Path("1.jpg").c_str(), 0444), 0);
    const FolderHandle held = FolderHandle::Open(folder.Path(""));
    PollWaiter waiter;
    DownloadFailure why;
    EXPECT_FALSE(DownloadToFile(server.Address("/"), held, "1.jpg", waiter, {}, &why));
    EXPECT_EQ(why.file, DownloadFileTrouble::kTargetReadOnly);

    EXPECT_FALSE(DownloadToFile(server.Address("/"), FolderHandle(), "1.jpg", waiter, {}, &why));
    EXPECT_EQ(why.file, DownloadFileTrouble::kFolderMissing);

    EXPECT_TRUE(DownloadToFile(server.Address("/"), held, "2.jpg", waiter, {}, &why));
    EXPECT_EQ(why.http.kind, HttpFailureKind::kNone);
    EXPECT_EQ(why.file, DownloadFileTrouble::kNone);
}

// A file that cannot take the body (here a size limit of the process, as a full disk would do)
// is a write failure with the system's reason, not a network one.
TEST(DownloadFailure, BodyTheFileCannotTakeIsAWriteFailure) {
    test::ScriptedServer server(Replies(HttpResponse(std::string(std::size_t{64} * 1024, 'p'))));
    test::DownloadFolder folder;
    PollWaiter waiter;
    DownloadFailure why;
    {
        FileSizeLimit limit(rlim_t{16} * 1024);
        EXPECT_FALSE(DownloadToFile(server.Address("/"), FolderHandle::Open(folder.Path("")),
                                    "1.jpg", waiter, {}, &why));
    }
    EXPECT_EQ(why.http.kind, HttpFailureKind::kNone);
    EXPECT_EQ(why.file, DownloadFileTrouble::kWriteFailed);
    EXPECT_EQ(why.error, EFBIG);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pw
