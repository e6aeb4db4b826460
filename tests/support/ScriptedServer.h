// SPDX-License-Identifier: MIT
#pragma once
// A loopback HTTP server for tests that replays raw response bytes, also in timed pieces, and
// records the raw request of every connection. It listens on a free port of 127.0.0.1 from
// construction to destruction; each connection runs on its own thread, so downloads that nest
// (one started while another waits) are served side by side.
//
//   ScriptedServer server(ServerScript().Send("HTTP/1.1 200 OK\r\n...").Close());
//   DownloadToFile(server.Address("/a.jpg"), path, waiter);
//   EXPECT_EQ(server.Requests().at(0), "GET /a.jpg HTTP/1.1\r\n...");

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pw::test {

// What the server does on one connection, after it has read the request head (up to the empty
// line, or whatever came within two seconds). After the last step it closes in an orderly way.
class ServerScript {
  public:
    ServerScript& Send(std::string bytes);
    // `bytes` in pieces of `pieceSize`, with `interval` before each piece after the first.
    ServerScript& Drip(std::string_view bytes, std::size_t pieceSize,
                       std::chrono::milliseconds interval);
    ServerScript& Pause(std::chrono::milliseconds duration);
    // Orderly close (FIN), ending the script.
    ServerScript& Close();
    // Abortive close (RST), ending the script.
    ServerScript& Reset();
    // Keeps the connection open, silent, until the client leaves or the server stops.
    ServerScript& Stall();

    struct Step {
        enum class Kind { kSend, kPause, kClose, kReset, kStall } kind;
        std::string bytes;
        std::chrono::milliseconds duration{};
    };
    const std::vector<Step>& steps() const { return steps_; }

  private:
    std::vector<Step> steps_;
};

// A whole response with a Content-Length for `body`.
std::string HttpResponse(std::string_view body, std::string_view statusLine = "HTTP/1.1 200 OK");

class ScriptedServer {
  public:
    // Connection i runs scripts[i]; connections beyond the list run the last script.
    explicit ScriptedServer(std::vector<ServerScript> scripts);
    explicit ScriptedServer(ServerScript script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t Port() const;
    // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    std::string Address(std::string_view pathAndQuery = "/") const;
    // The raw request heads received so far, in the order the connections were accepted.
    std::vector<std::string> Requests() const;
    std::size_t ConnectionCount() const;

    class State;

  private:
    std::shared_ptr<State> state_;
};

// A port of 127.0.0.1 where nothing listens (it was free a moment ago).
std::uint16_t UnusedLoopbackPort();

}  // namespace pw::test
