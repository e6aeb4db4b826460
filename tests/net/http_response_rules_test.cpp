// SPDX-License-Identifier: MIT
// The response rules see the body in whatever pieces the socket gives; the outcome must not
// depend on where the pieces break.
#include <gtest/gtest.h>

#include <optional>

#include "net/HttpResponseRules.h"

namespace pw {
namespace {

// The body when the response is accepted, empty when not.
std::optional<std::string> Feed(const std::string& head, const std::string& body,
                                std::size_t piece) {
    std::string received;
    HttpResponseRules rules([&](std::string_view bytes) {
        received += bytes;
        return true;
    });
    for (std::size_t at = 0; at < head.size();) {
        const auto end = head.find('\n', at);
        if (!rules.HeaderLine(std::string_view(head).substr(at, end + 1 - at))) return std::nullopt;
        at = end + 1;
    }
    for (std::size_t at = 0; at < body.size(); at += piece)
        if (!rules.Body(std::string_view(body).substr(at, piece))) return std::nullopt;
    if (!rules.Complete()) return std::nullopt;
    return received;
}

TEST(HttpResponseRules, OutcomeDoesNotDependOnPieces) {
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n";
    const struct {
        std::string head, body;
        std::optional<std::string> expected;
    } cases[] = {
        {chunked, "3;a=b\r\nabc\r\nA\r\n0123456789\r\n0\r\nT: 1\r\n\r\nignored", "abc0123456789"},
        {chunked, "3\nabc\n0\n\n", "abc"},
        {chunked, "3\r\nabc\r\n0\r\n", std::nullopt},          // trailer section never ends
        {chunked, "3\r\nabcX\r\n0\r\n\r\n", std::nullopt},     // data longer than its size
        {chunked, "\r\n3\r\nabc\r\n0\r\n\r\n", std::nullopt},  // no size at all
        {chunked, "10000000000000000\r\n", std::nullopt},      // a size past any real body
        {"HTTP/1.1 200 OK\r\nContent-Length:  4 \r\n\r\n", "abcdEXTRA", "abcd"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", "abc", std::nullopt},
        {"HTTP/1.0 200 OK\r\n\r\n", "until close", "until close"},
        {"HTTP/1.1 103 Early Hints\r\nLink: x\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", "b", "b"},
        {"HTTP/1.1 100 Continue\r\nLocation: /x\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", "b", std::nullopt},
        {"HTTP/1.1 2OO OK\r\n\r\n", "b", std::nullopt},
        {"HTTP/1.1  200 OK\r\n\r\n", "b", "b"},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {1, 2, 5, 1000}) {
            SCOPED_TRACE(c.head + c.body + " in pieces of " + std::to_string(piece));
            EXPECT_EQ(Feed(c.head, c.body, piece), c.expected);
        }
    }
}

}  // namespace
}  // namespace pw
