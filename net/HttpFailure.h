// SPDX-License-Identifier: MIT
#pragma once
// Why a GET brought no picture, kept beside its false result so that the window can tell the
// user on request; nothing here changes which outcomes fail.

#include <string>
#include <string_view>

namespace pw {

enum class HttpFailureKind {
    kNone,
    kHttps,           // the address asks for https, which we do not speak
    kBadAddress,      // no "://", an empty host, a port that is no number from 1 to 65535
    kNameLookup,      // the host name is unknown
    kRefused,         // nothing listens at that port
    kUnreachable,     // the host cannot be reached
    kConnectTimeout,  // the connection was not made in time
    kNoAnswer,        // no byte for the idle bound
    kStatus,          // a status outside 200-299
    kRedirect,        // a redirection (3xx or a Location line), which is not followed
    kBadResponse,     // a head or a chunked body we cannot read
    kCutShort,        // the connection ended before the whole body came
    kTooLarge,        // the body is larger than any picture file
    kSinkRefused,     // whoever took the body refused it (the file could not be written)
    kTooDeep,         // too many downloads nested inside one another
    kOther,           // anything else (libcurl's own trouble)
};

struct HttpFailure {
    HttpFailureKind kind = HttpFailureKind::kNone;
    int status = 0;      // kStatus, kRedirect: the status code
    std::string reason;  // kStatus, kRedirect: the server's reason phrase, printable ASCII
    std::string detail;  // kOther: libcurl's text
};

// True when the address names the https scheme (in any case of letters).
bool IsHttpsAddress(std::string_view address);

}  // namespace pw
