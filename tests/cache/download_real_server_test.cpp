// SPDX-License-Identifier: MIT
// The ordinary path against a real HTTP server: python3's http.server, started on a free
// loopback port for this test and stopped at its end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "cache/DownloadToFile.h"
#include "support/DownloadFolder.h"
#include "support/HookWaiter.h"
#include "support/ScriptedServer.h"

extern char** environ;

namespace pw {
namespace {

bool Accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

class PythonHttpServer {
  public:
    explicit PythonHttpServer(const std::string& folder) : port_(test::UnusedLoopbackPort()) {
        const std::string port = std::to_string(port_);
        std::vector<std::string> args = {"python3", "-m",        "http.server", port,
                                         "--bind",  "127.0.0.1", "--directory", folder};
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        for (int i = 0; i < 200 && pid_ > 0 && !Accepts(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ~PythonHttpServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool Running() const { return pid_ > 0 && Accepts(port_); }
    std::string Address(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

  private:
    std::uint16_t port_;
    pid_t pid_ = -1;
};

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

TEST(DownloadFromRealServer, PictureFilesArriveByteExact) {
    test::DownloadFolder served;
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"empty.gif", 0}, {"tiny.png", 1}, {"small.jpg", 70000}, {"large.bmp", 3 << 20}};
    for (std::size_t i = 0; i < files.size(); ++i)
        test::WriteFile(served.Path(files[i].first), RandomBytes(files[i].second, unsigned(i)));
    PythonHttpServer server(served.Path(""));
    ASSERT_TRUE(server.Running());

    test::DownloadFolder cache;
    test::HookWaiter waiter;
    int index = 0;
    for (const auto& [name, size] : files) {
        const std::string target = cache.Path(std::to_string(index++) + ".pic");
        ASSERT_TRUE(DownloadToFile(server.Address(name), target, waiter)) << name;
        EXPECT_EQ(test::ReadFile(target), test::ReadFile(served.Path(name))) << name;
    }
    // Pausing after every piece and resuming after the waiter's turn must not lose or repeat a
    // byte.
    DownloadSettings pauseAlways;
    pauseAlways.receiveSlice = {};
    test::HookWaiter counted;
    ASSERT_TRUE(
        DownloadToFile(server.Address("large.bmp"), cache.Path("3.pic"), counted, pauseAlways));
    EXPECT_EQ(test::ReadFile(cache.Path("3.pic")), test::ReadFile(served.Path("large.bmp")));
    EXPECT_GE(counted.waits(), 3 * 1024 * 1024 / (256 * 1024));

    EXPECT_FALSE(DownloadToFile(server.Address("missing.jpg"), cache.Path("9.jpg"), waiter));
    EXPECT_EQ(cache.Names().size(), files.size());
}

}  // namespace
}  // namespace pw
