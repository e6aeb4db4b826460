// SPDX-License-Identifier: MIT
// DownloadToFile against a scripted loopback server: what goes on the wire, which responses
// make a file, and that every failure leaves an earlier file alone and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "cache/DownloadToFile.h"
#include "platform/PictureFileLimit.h"
#include "support/DownloadFolder.h"
#include "support/ScriptedServer.h"

namespace pw {
namespace {

using namespace std::chrono_literals;
using test::HttpResponse;
using test::ServerScript;

const std::string kEarlier = "earlier picture";

std::string RequestFor(const std::string& target, const std::string& host) {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)"
           "\r\n\r\n";
}

enum class Target { kEarlierFile, kMissingFolder, kReadOnly };

struct Case {
    std::string name;
    // "{A}" stands for 127.0.0.1 and the server's port, "{U}" for a port where nothing listens.
    std::string address;
    ServerScript script;
    bool ok = false;
    std::string body;     // the file's bytes when ok
    std::string request;  // the exact request head ("{A}" as above); empty: not checked
    Target target = Target::kEarlierFile;
    std::optional<std::size_t> connections;
    bool viaLoopbackOverride = false;      // the address names another host; connect to the server
    std::optional<std::uint64_t> ceiling;  // the largest body taken, in place of a picture file's

    Case& Expect(std::string head) {
        request = std::move(head);
        return *this;
    }
    Case& Into(Target kind) {
        target = kind;
        return *this;
    }
    Case& Connections(std::size_t count) {
        connections = count;
        return *this;
    }
    Case& ViaLoopback() {
        viaLoopbackOverride = true;
        return *this;
    }
    Case& Ceiling(std::uint64_t bytes) {
        ceiling = bytes;
        return *this;
    }
};

// Keeps ctest's test names short.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

Case Succeeds(std::string name, std::string address, ServerScript script, std::string body) {
    Case c;
    c.name = std::move(name);
    c.address = std::move(address);
    c.script = std::move(script);
    c.ok = true;
    c.body = std::move(body);
    return c;
}

Case Fails(std::string name, std::string address, ServerScript script = {}) {
    Case c;
    c.name = std::move(name);
    c.address = std::move(address);
    c.script = std::move(script);
    return c;
}

ServerScript Replies(std::string bytes) { return ServerScript().Send(std::move(bytes)).Close(); }

std::string Headers(std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += "X-Filler: " + std::to_string(out.size()) + "\r\n";
    return out;
}

std::string Repeated(const std::string& piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
}

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kChunked =
    kChunkedHead + "5\r\nhello\r\n1;name=value\r\n,\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n";

std::vector<Case> Cases() {
    const std::string ok = HttpResponse("picture");
    return {
        // What is sent.
        Succeeds("PlainAddress", "http://{A}/pics/a.jpg", Replies(ok), "picture")
            .Expect(RequestFor("/pics/a.jpg", "{A}")),
        Succeeds("NothingAfterHost", "http://{A}", Replies(ok), "picture")
            .Expect(RequestFor("/", "{A}")),
        Succeeds("UserinfoNeverSent", "http://user:secret@{A}/a.jpg", Replies(ok), "picture")
            .Expect(RequestFor("/a.jpg", "{A}")),
        Succeeds("QueryKeptFragmentCut", "http://{A}/pics/a.jpg?x=1#top", Replies(ok), "picture")
            .Expect(RequestFor("/pics/a.jpg?x=1", "{A}")),
        Succeeds("BackslashesBecomeSlashes", "http:\\\\{A}\\pics\\a.jpg", Replies(ok), "picture")
            .Expect(RequestFor("/pics/a.jpg", "{A}")),
        Succeeds("UnsafeBytesEncoded", "http://{A}/a b\r\nX: y\x01\x7f\xe9%41.jpg", Replies(ok),
                 "picture")
            .Expect(RequestFor("/a%20b%0D%0AX:%20y%01%7F%E9%41.jpg", "{A}")),
        Succeeds("OtherSchemeFetchedAsHttp", "ftp://{A}/a.jpg", Replies(ok), "picture")
            .Expect(RequestFor("/a.jpg", "{A}")),
        Succeeds("NamedHost", "http://pictures.example/a.jpg", Replies(ok), "picture")
            .Expect(RequestFor("/a.jpg", "pictures.example"))
            .ViaLoopback(),
        Succeeds("Port8080InHostLine", "http://pictures.example:8080/a.jpg", Replies(ok), "picture")
            .Expect(RequestFor("/a.jpg", "pictures.example:8080"))
            .ViaLoopback(),
        Succeeds("Port80LeftOut", "http://pictures.example:80/a.jpg", Replies(ok), "picture")
            .Expect(RequestFor("/a.jpg", "pictures.example"))
            .ViaLoopback(),
        Succeeds("Port080CarriedAsWritten", "http://pictures.example:080/a.jpg", Replies(ok),
                 "picture")
            .Expect(RequestFor("/a.jpg", "pictures.example:080"))
            .ViaLoopback(),

        // Responses that make a file.
        Succeeds("ReadUntilClose", "http://{A}/", Replies("HTTP/1.1 200 OK\r\n\r\nuntil close"),
                 "until close"),
        Succeeds("ChunksJoined", "http://{A}/", Replies(kChunked), "hello, world"),
        Succeeds("ChunkedOverridesLength", "http://{A}/",
                 Replies("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n"
                         "\r\n4\r\nabcd\r\n0\r\n\r\n"),
                 "abcd"),
        Succeeds("NoContent", "http://{A}/", Replies("HTTP/1.1 204 No Content\r\n\r\n"), ""),
        Succeeds("LengthZero", "http://{A}/", Replies(HttpResponse("")), ""),
        Succeeds("ContinueThenOk", "http://{A}/",
                 Replies("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + ok),
                 "picture"),
        Succeeds("LongestLineAccepted", "http://{A}/",
                 Replies("HTTP/1.1 200 OK\r\nX-Long: " + std::string(16384 - 9, 'a') +
                         "\r\nContent-Length: 2\r\n\r\nok"),
                 "ok"),
        Succeeds("BinaryBody", "http://{A}/", Replies(HttpResponse(std::string("\0\r\n\xff", 4))),
                 std::string("\0\r\n\xff", 4)),

        // Failures.
        Fails("NotFound", "http://{A}/",
              Replies(HttpResponse("missing", "HTTP/1.1 404 Not Found"))),
        Fails("MovedWithLocation", "http://{A}/",
              Replies("HTTP/1.1 301 Moved\r\nLocation: http://{A}/b\r\nContent-Length: 0\r\n\r\n"))
            .Connections(1),
        Fails("FoundWithLocation", "http://{A}/",
              Replies("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n"))
            .Connections(1),
        Fails("NotModified", "http://{A}/", Replies("HTTP/1.1 304 Not Modified\r\n\r\n")),
        Fails("OkWithLocation", "http://{A}/",
              Replies("HTTP/1.1 200 OK\r\nLocation: /b\r\nContent-Length: 1\r\n\r\nx")),
        Fails("OkWithFoldedLocation", "http://{A}/",
              Replies("HTTP/1.1 200 OK\r\nLocation:\r\n  /b\r\nContent-Length: 1\r\n\r\nx")),
        Fails("Unauthorized", "http://{A}/",
              Replies("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                      "Content-Length: 0\r\n\r\n")),
        Fails("SwitchingProtocols", "http://{A}/",
              Replies("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\npicture")),
        Fails("NoStatusLine", "http://{A}/", Replies("just some bytes\r\n\r\n")),
        Fails("EmptyResponse", "http://{A}/", ServerScript().Close()),
        Fails("LineTooLong", "http://{A}/",
              Replies("HTTP/1.1 200 OK\r\nX-Long: " + std::string(16384 - 8, 'a') +
                      "\r\nContent-Length: 2\r\n\r\nok")),
        Fails(
            "EndlessHeaders", "http://{A}/",
            ServerScript().Send("HTTP/1.1 200 OK\r\n" + Headers(std::size_t{1024} * 1024)).Stall()),
        Fails("EndlessInterimResponses", "http://{A}/",
              ServerScript()
                  .Send(Repeated("HTTP/1.1 100 Continue\r\n\r\n", std::size_t{1024} * 1024))
                  .Stall()),
        Fails("HeadCutShort", "http://{A}/", Replies("HTTP/1.1 200 OK\r\nContent-Len")),
        Fails("BodyShorterThanLength", "http://{A}/",
              Replies("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(600, 'x'))),
        Fails("InvalidLength", "http://{A}/",
              Replies("HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n" + std::string(12, 'x'))),
        Fails("NegativeLength", "http://{A}/",
              Replies("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nx")),
        Fails("ConflictingLengths", "http://{A}/",
              Replies("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc")),
        Fails("ChunkSizeNotHex", "http://{A}/", Replies(kChunkedHead + "zz\r\nhello\r\n0\r\n\r\n")),
        Fails("ChunkSizeWithJunk", "http://{A}/",
              Replies(kChunkedHead + "5 junk\r\nhello\r\n0\r\n\r\n")),
        Fails("ChunkDataOverruns", "http://{A}/",
              Replies(kChunkedHead + "3\r\nhello\r\n0\r\n\r\n")),
        Fails("ChunkedCutBeforeLastChunk", "http://{A}/", Replies(kChunkedHead + "5\r\nhello\r\n")),
        Fails("UnknownTransferCoding", "http://{A}/",
              Replies("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\npicture")),
        Fails("ResetDuringBody", "http://{A}/",
              ServerScript()
                  .Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc")
                  .Pause(50ms)
                  .Reset()),
        Fails("StallBeforeHead", "http://{A}/", ServerScript().Stall()),
        Fails("StallDuringBody", "http://{A}/",
              ServerScript().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc").Stall()),
        Fails("NothingListening", "http://127.0.0.1:{U}/a.jpg"),
        // A label longer than 63 bytes cannot be put in a DNS query, so the lookup fails here.
        Fails("UnknownHost", "http://" + std::string(70, 'q') + ".invalid/a.jpg"),
        Fails("BadPort", "http://{A}x/a.jpg", Replies(ok)).Connections(0),
        Fails("Https", "https://{A}/a.jpg", Replies(ok)).Connections(0),
        Fails("HttpsAnyCase", "hTTpS://{A}/a.jpg", Replies(ok)).Connections(0),
        Fails("NoSchemeSeparator", "{A}/a.jpg", Replies(ok)).Connections(0),
        Fails("EmptyHost", "http://user@/a.jpg", Replies(ok)).Connections(0),
        Fails("MissingFolder", "http://{A}/a.jpg", Replies(ok)).Into(Target::kMissingFolder),
        // The ceiling: a body longer than any picture file fails as soon as it crosses it, as a
        // short body does, whether its length is declared, chunked or open-ended.
        Succeeds("BodyAtTheCeiling", "http://{A}/a.jpg",
                 Replies(HttpResponse(std::string(4096, 'p'))), std::string(4096, 'p'))
            .Ceiling(4096),
        Fails("DeclaredBodyOverTheCeiling", "http://{A}/a.jpg",
              Replies(HttpResponse(std::string(4097, 'p'))))
            .Ceiling(4096),
        Fails(
            "ChunkedBodyOverTheCeiling", "http://{A}/a.jpg",
            Replies(kChunkedHead + "1000\r\n" + std::string(4096, 'p') + "\r\n1\r\nq\r\n0\r\n\r\n"))
            .Ceiling(4096),
        Fails("EndlessBodyOverTheCeiling", "http://{A}/a.jpg",
              Replies("HTTP/1.1 200 OK\r\n\r\n" + std::string(std::size_t{64} * 1024, 'p')))
            .Ceiling(4096),
        Fails("ReadOnlyTarget", "http://{A}/a.jpg", Replies(ok)).Into(Target::kReadOnly),
    };
}

std::string Fill(std::string text, const std::string& hostAndPort, std::uint16_t unused) {
    for (auto at = text.find("{A}"); at != std::string::npos; at = text.find("{A}"))
        text.replace(at, 3, hostAndPort);
    for (auto at = text.find("{U}"); at != std::string::npos; at = text.find("{U}"))
        text.replace(at, 3, std::to_string(unused));
    return text;
}

class DownloadCase : public testing::TestWithParam<Case> {};

TEST_P(DownloadCase, Outcome) {
    const Case& c = GetParam();
    test::ScriptedServer server(c.script);
    const std::string hostAndPort = "127.0.0.1:" + std::to_string(server.Port());
    const std::uint16_t unused = test::UnusedLoopbackPort();

    test::DownloadFolder folder;
    std::string target = folder.Path("1.jpg");
    if (c.target == Target::kMissingFolder) {
        target = folder.Path("gone/1.jpg");
    } else {
        test::WriteFile(target, kEarlier);
        if (c.target == Target::kReadOnly) {
            ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
        }
    }

    DownloadSettings settings;
    settings.idleTimeout = 300ms;
    if (c.viaLoopbackOverride) settings.loopbackPortOverride = server.Port();
    if (c.ceiling) settings.maxBodyBytes = *c.ceiling;
    PollWaiter waiter;
    const bool ok = DownloadToFile(Fill(c.address, hostAndPort, unused), target, waiter, settings);

    EXPECT_EQ(ok, c.ok);
    if (c.target == Target::kMissingFolder) {
        EXPECT_EQ(folder.Names(), std::vector<std::string>{});
    } else {
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"1.jpg"});
        EXPECT_EQ(test::ReadFile(target), c.ok ? c.body : kEarlier);
    }
    if (!c.request.empty()) {
        ASSERT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ(server.Requests()[0], Fill(c.request, hostAndPort, unused));
    }
    if (c.connections) {
        EXPECT_EQ(server.ConnectionCount(), *c.connections);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadCase, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Without a ceiling of its own a download still takes no body larger than the largest picture
// file: one declared larger fails at its head, long before the server's silence would end it.
TEST(DownloadToFile, BodyDeclaredOverThePictureFileLimitFailsAtOnce) {
    test::ScriptedServer server(ServerScript()
                                    .Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                          std::to_string(std::uint64_t{kMaxPictureFileBytes} + 1) +
                                          "\r\n\r\npp")
                                    .Stall());
    test::DownloadFolder folder;
    const std::string target = folder.Path("1.jpg");
    test::WriteFile(target, kEarlier);
    DownloadSettings settings;  // no ceiling of the caller's
    settings.idleTimeout = 60s;
    PollWaiter waiter;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DownloadToFile(server.Address("/a.jpg"), target, waiter, settings));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"1.jpg"});
    EXPECT_EQ(test::ReadFile(target), kEarlier);
}

TEST(DownloadToFile, FreshFileIsReadableByItsOwnerAlone) {
    test::ScriptedServer server(Replies(HttpResponse("picture")));
    test::DownloadFolder folder;
    const mode_t previous = ::umask(0);
    PollWaiter waiter;
    ASSERT_TRUE(DownloadToFile(server.Address("/a.jpg"), folder.Path("1.jpg"), waiter));
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat(folder.Path("1.jpg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A link where a picture is to go, to a file or to a folder, is replaced by the picture, and
// what it points to is never written.
TEST(DownloadToFile, LinkAtTheTargetNameIsReplacedAndItsTargetKept) {
    test::TempDir dir;
    test::MakeDirs(dir / "cache");
    test::MakeDirs(dir / "elsewhere");
    test::WriteFile(dir / "elsewhere/victim", "precious");
    ASSERT_EQ(::symlink((dir / "elsewhere/victim").c_str(), (dir / "cache/1.jpg").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "cache/2.jpg").c_str()), 0);
    const FolderHandle cache = FolderHandle::Open(dir / "cache");
    for (const char* name : {"1.jpg", "2.jpg"}) {
        test::ScriptedServer server(Replies(HttpResponse("picture")));
        PollWaiter waiter;
        ASSERT_TRUE(DownloadToFile(server.Address("/a.jpg"), cache, name, waiter)) << name;
        EXPECT_EQ(cache.Status(name).regular, true) << name;
        EXPECT_EQ(test::ReadFile(dir / "cache/" + name), "picture");
    }
    EXPECT_EQ(test::ReadFile(dir / "elsewhere/victim"), "precious");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "elsewhere"),
                            std::filesystem::directory_iterator()),
              1);
}

// The folder was opened before its name was swapped for a link: the picture goes into the
// folder that was opened, never into the link's target.
TEST(DownloadToFile, GoesIntoTheOpenedFolderWhateverItsNameLeadsToNow) {
    test::TempDir dir;
    test::MakeDirs(dir / "cache");
    test::MakeDirs(dir / "elsewhere");
    const FolderHandle cache = FolderHandle::Open(dir / "cache");
    std::filesystem::rename(dir / "cache", dir / "moved");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "cache").c_str()), 0);
    test::ScriptedServer server(Replies(HttpResponse("picture")));
    PollWaiter waiter;
    ASSERT_TRUE(DownloadToFile(server.Address("/a.jpg"), cache, "1.jpg", waiter));
    EXPECT_EQ(test::ReadFile(dir / "moved/1.jpg"), "picture");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

// A cached picture that is also another name of a file elsewhere (a backup made with cp -al, a
// deduplicator): replacing the picture removes our name only, and the other file keeps every
// byte.
TEST(DownloadToFile, ReplacedPictureWithAnotherNameLeavesThatFileWhole) {
    test::TempDir dir;
    test::MakeDirs(dir / "cache");
    std::string big(40 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = char(i >> 12);
    test::WriteFile(dir / "backup.png", big);
    ASSERT_EQ(::link((dir / "backup.png").c_str(), (dir / "cache/1.png").c_str()), 0);
    const FolderHandle cache = FolderHandle::Open(dir / "cache");
    test::ScriptedServer server(Replies(HttpResponse("new picture")));
    PollWaiter waiter;
    ASSERT_TRUE(DownloadToFile(server.Address("/a.png"), cache, "1.png", waiter));
    EXPECT_EQ(test::ReadFile(dir / "cache/1.png"), "new picture");
    EXPECT_TRUE(test::ReadFile(dir / "backup.png") == big);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "backup.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 1u);
}

}  // namespace
}  // namespace pw
