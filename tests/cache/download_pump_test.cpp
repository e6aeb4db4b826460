// SPDX-License-Identifier: MIT
// The download waits only through the caller's waiter, which may run other work meanwhile:
// downloads started from inside a wait (another click, a timer tick) run to their end before
// the waiting one goes on, and an exception from the waiter ends the download cleanly.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "cache/DownloadToFile.h"
#include "net/HttpGet.h"
#include "support/DownloadFolder.h"
#include "support/HookWaiter.h"
#include "support/ScriptedServer.h"

namespace pw {
namespace {

using namespace std::chrono_literals;
using test::HttpResponse;
using test::ServerScript;

ServerScript Dripping(const std::string& body) {
    return ServerScript().Drip(HttpResponse(body), 8, 20ms);
}

TEST(DownloadWait, WaiterRunsWhileTheServerDrips) {
    test::ScriptedServer server(Dripping("a picture that arrives slowly"));
    test::DownloadFolder folder;
    test::HookWaiter waiter;
    ASSERT_TRUE(DownloadToFile(server.Address(), folder.Path("1.jpg"), waiter));
    EXPECT_EQ(test::ReadFile(folder.Path("1.jpg")), "a picture that arrives slowly");
    // Seven pieces 20 ms apart: the download must have waited in every gap.
    EXPECT_GE(waiter.waits(), 6);
}

TEST(DownloadWait, NestedDownloadFinishesFirstAndOuterWritesLast) {
    test::ScriptedServer server(std::vector<ServerScript>{
        Dripping("outer body"), ServerScript().Send(HttpResponse("inner"))});
    test::DownloadFolder folder;
    const std::string target = folder.Path("1.jpg");
    bool outerDone = false;
    bool nestedRan = false;
    test::HookWaiter waiter([&] {
        if (nestedRan) return;
        nestedRan = true;
        test::HookWaiter inner;
        EXPECT_TRUE(DownloadToFile(server.Address(), target, inner));
        EXPECT_FALSE(outerDone);
        EXPECT_EQ(test::ReadFile(target), "inner");
    });
    const bool ok = DownloadToFile(server.Address(), target, waiter);
    outerDone = true;
    ASSERT_TRUE(ok);
    EXPECT_TRUE(nestedRan);
    EXPECT_EQ(test::ReadFile(target), "outer body");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"1.jpg"});
}

TEST(DownloadWait, NestingDeeperThanTheBoundFailsTheInnermostAtOnce) {
    test::ScriptedServer server(ServerScript().Send(HttpResponse("x")));
    test::DownloadFolder folder;
    std::vector<int> results(kMaxNestedDownloads + 2, -1);
    std::function<void(int)> start = [&](int level) {
        bool started = false;
        test::HookWaiter waiter([&] {
            if (!started && level + 1 < int(results.size())) {
                started = true;
                start(level + 1);
            }
        });
        results[level] =
            DownloadToFile(server.Address(), folder.Path(std::to_string(level)), waiter);
    };
    start(1);
    for (int level = 1; level <= kMaxNestedDownloads; ++level) EXPECT_EQ(results[level], 1);
    EXPECT_EQ(results[kMaxNestedDownloads + 1], 0);
    EXPECT_EQ(server.ConnectionCount(), std::size_t(kMaxNestedDownloads));
}

TEST(DownloadWait, ThrowingWaiterLeavesTheEarlierFileAndNoTemporaryFile) {
    test::ScriptedServer server(Dripping("new body"));
    test::DownloadFolder folder;
    test::WriteFile(folder.Path("1.jpg"), "earlier");
    test::HookWaiter waiter([] { throw std::runtime_error("from a handler"); });
    EXPECT_THROW(DownloadToFile(server.Address(), folder.Path("1.jpg"), waiter),
                 std::runtime_error);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"1.jpg"});
    EXPECT_EQ(test::ReadFile(folder.Path("1.jpg")), "earlier");
}

// Freeing a large file's blocks takes long enough to freeze the window (about 0.8 s for 1 GB on
// ext4), so a download that fails after much of its body gives up its file in steps too.
TEST(DownloadWait, FailedLargeDownloadReleasesItsFileWithTurnsForTheWaiter) {
    const std::string body(48 << 20, 'x');
    test::ScriptedServer server(
        ServerScript()
            .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(64 << 20) + "\r\n\r\n")
            .Send(body)
            .Close());
    test::DownloadFolder folder;
    std::vector<std::uintmax_t> sizes;  // the temporary file's size at each turn
    test::HookWaiter waiter([&] {
        for (const std::string& name : folder.Names())
            sizes.push_back(std::filesystem::file_size(folder.Path(name)));
    });
    EXPECT_FALSE(DownloadToFile(server.Address(), folder.Path("1.jpg"), waiter));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{});
    ASSERT_FALSE(sizes.empty());
    // A turn came while the file was shrinking, after the turns that saw it grow.
    EXPECT_LT(sizes.back(), *std::max_element(sizes.begin(), sizes.end()));
}

TEST(DownloadWait, HostNameLookupDoesNotHoldTheThread) {
    // The lookup runs beside the wait (libcurl's threaded resolver) only when libcurl was built
    // with an asynchronous resolver; a synchronous one would freeze the window for its length.
    EXPECT_TRUE(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_ASYNCHDNS);
}

}  // namespace
}  // namespace pw
