// SPDX-License-Identifier: MIT
#pragma once
// Splits a picture address into what goes on the wire. The address is taken as the catalogue
// holds it (8-bit text, not trimmed, not decoded); userinfo is set aside and never sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

struct HttpAddress {
    std::string host;           // as written; never empty
    std::uint16_t port = 80;    // the port to connect to
    std::string hostHeader;     // the value of the "Host" line: host, plus ":" and the port's
                                // text when that text is not "80" (so "080" is carried)
    std::string requestTarget;  // starts with "/", fragment cut, unsafe bytes percent-encoded
};

// Empty when the address cannot be fetched: no "://", scheme https (any case), an empty or
// malformed host, a port that is not a decimal number from 1 to 65535.
std::optional<HttpAddress> SplitHttpAddress(std::string_view address);

// Percent-encodes the bytes that cannot stand in a request line (controls including CR and LF,
// space, DEL, bytes >= 0x80); every other byte goes as written.
std::string EncodeRequestTarget(std::string_view target);

}  // namespace pw
