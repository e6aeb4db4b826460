// The download keeps the window alive while it waits: the pump runs, and downloads started from
// inside it (another click, a timer tick) run to their end before the waiting one goes on.
#include <gtest/gtest.h>

#include <stdexcept>

#include "cache/DownloadToFile.h"
#include "net/HttpGet.h"
#include "support/DownloadFolder.h"
#include "support/ScriptedServer.h"

namespace pw {
namespace {

using namespace std::chrono_literals;
using test::HttpResponse;
using test::ServerScript;

ServerScript Dripping(const std::string& body) {
    return ServerScript().Drip(HttpResponse(body), 8, 20ms);
}

TEST(DownloadPump, RunsWhileTheServerDrips) {
    test::ScriptedServer server(Dripping("a picture that arrives slowly"));
    test::DownloadFolder folder;
    int pumps = 0;
    ASSERT_TRUE(DownloadToFile(server.Address(), folder.Path("1.jpg"), [&] { ++pumps; }));
    EXPECT_EQ(test::ReadFile(folder.Path("1.jpg")), "a picture that arrives slowly");
    // Seven pieces 20 ms apart: the pump must have run in every gap.
    EXPECT_GE(pumps, 6);
}

TEST(DownloadPump, NestedDownloadFinishesFirstAndOuterWritesLast) {
    test::ScriptedServer server(std::vector<ServerScript>{
        Dripping("outer body"), ServerScript().Send(HttpResponse("inner"))});
    test::DownloadFolder folder;
    const std::string target = folder.Path("1.jpg");
    bool outerDone = false;
    bool nestedRan = false;
    const bool ok = DownloadToFile(server.Address(), target, [&] {
        if (nestedRan) return;
        nestedRan = true;
        EXPECT_TRUE(DownloadToFile(server.Address(), target, [] {}));
        EXPECT_FALSE(outerDone);
        EXPECT_EQ(test::ReadFile(target), "inner");
    });
    outerDone = true;
    ASSERT_TRUE(ok);
    EXPECT_TRUE(nestedRan);
    EXPECT_EQ(test::ReadFile(target), "outer body");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"1.jpg"});
}

TEST(DownloadPump, NestingDeeperThanTheBoundFailsTheInnermostAtOnce) {
    test::ScriptedServer server(ServerScript().Send(HttpResponse("x")));
    test::DownloadFolder folder;
    std::vector<int> results(kMaxNestedDownloads + 2, -1);
    std::function<void(int)> start = [&](int level) {
        bool started = false;
        results[level] = DownloadToFile(server.Address(), folder.Path(std::to_string(level)), [&] {
            if (!started && level + 1 < int(results.size())) {
                started = true;
                start(level + 1);
            }
        });
    };
    start(1);
    for (int level = 1; level <= kMaxNestedDownloads; ++level) EXPECT_EQ(results[level], 1);
    EXPECT_EQ(results[kMaxNestedDownloads + 1], 0);
    EXPECT_EQ(server.ConnectionCount(), std::size_t(kMaxNestedDownloads));
}

TEST(DownloadPump, ThrowingPumpLeavesTheEarlierFileAndNoTemporaryFile) {
    test::ScriptedServer server(Dripping("new body"));
    test::DownloadFolder folder;
    test::WriteFile(folder.Path("1.jpg"), "earlier");
    EXPECT_THROW(DownloadToFile(server.Address(), folder.Path("1.jpg"),
                                [] { throw std::runtime_error("from a handler"); }),
                 std::runtime_error);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"1.jpg"});
    EXPECT_EQ(test::ReadFile(folder.Path("1.jpg")), "earlier");
}

}  // namespace
}  // namespace pw
