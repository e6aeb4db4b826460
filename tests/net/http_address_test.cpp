// SPDX-License-Identifier: MIT
// Address splitting where the wire alone cannot show it (the port connected to, rejected ports).
#include <gtest/gtest.h>

#include "net/HttpAddress.h"

namespace pw {
namespace {

struct Split {
    const char* address;
    const char* host;  // nullptr: the address cannot be fetched
    std::uint16_t port;
    const char* hostHeader;
    const char* target;
};

TEST(SplitHttpAddress, Table) {
    const Split cases[] = {
        {"http://h/p", "h", 80, "h", "/p"},
        {"http://h:8080/p", "h", 8080, "h:8080", "/p"},
        {"http://h:080/p", "h", 80, "h:080", "/p"},
        {"http://h:/p", "h", 80, "h", "/p"},
        {"http://h:65535", "h", 65535, "h:65535", "/"},
        {"http://a@b:c@h:81/p", "h", 81, "h:81", "/p"},
        {"http://h?x=1#f", "h", 80, "h", "/?x=1"},
        {"http://h#f", "h", 80, "h", "/"},
        {"http://h/a#b#c", "h", 80, "h", "/a"},
        {"http://h/%zz\"<>", "h", 80, "h", "/%zz\"<>"},
        {"http://h:0/", nullptr, 0, "", ""},
        {"http://h:65536/", nullptr, 0, "", ""},
        {"http://h:8o/", nullptr, 0, "", ""},
        {"http://h:-1/", nullptr, 0, "", ""},
        {"http://h\r\nX:1/", nullptr, 0, "", ""},
        {"http://h\xe9/", nullptr, 0, "", ""},
        {"http://[::1]/", nullptr, 0, "", ""},
        {"HTTPS://h/", nullptr, 0, "", ""},
        {"", nullptr, 0, "", ""},
        {"h/p", nullptr, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto split = SplitHttpAddress(c.address);
        ASSERT_EQ(split.has_value(), c.host != nullptr);
        if (!split) continue;
        EXPECT_EQ(split->host, c.host);
        EXPECT_EQ(split->port, c.port);
        EXPECT_EQ(split->hostHeader, c.hostHeader);
        EXPECT_EQ(split->requestTarget, c.target);
    }
}

}  // namespace
}  // namespace pw
