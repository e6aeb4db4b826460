// SPDX-License-Identifier: MIT
#include "net/HttpAddress.h"

#include <algorithm>

#include "net/HttpFailure.h"

namespace pw {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

bool IsHostByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// Leading zeros are allowed ("080" connects to 80); the text itself goes into the Host line.
std::optional<std::uint16_t> ParsePort(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + unsigned(c - '0');
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string EncodeRequestTarget(std::string_view target) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(target.size());
    for (char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<HttpAddress> SplitHttpAddress(std::string_view address) {
    std::string text(address);
    std::replace(text.begin(), text.end(), '\\', '/');

    const auto schemeEnd = text.find("://");
    // Without "://" there is no host to ask; sending the text to this machine helps nobody.
    if (schemeEnd == std::string::npos) return std::nullopt;
    if (EqualsIgnoringCase(std::string_view(text).substr(0, schemeEnd), "https"))
        return std::nullopt;

    const std::string_view rest = std::string_view(text).substr(schemeEnd + 3);
    // The authority ends at the first "/", "?" or "#", so "http://host?x" asks host for "/?x".
    const auto authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view target =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    target = target.substr(0, target.find('#'));

    const auto at = authority.rfind('@');
    const std::string_view hostAndPort =
        at == std::string_view::npos ? authority : authority.substr(at + 1);
    const auto colon = hostAndPort.find(':');
    const std::string_view host = hostAndPort.substr(0, colon);
    if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostByte)) return std::nullopt;

    HttpAddress result;
    result.host = std::string(host);
    result.hostHeader = result.host;
    if (colon != std::string_view::npos) {
        const std::string_view portText = hostAndPort.substr(colon + 1);
        // "host:" names no port, like "host".
        if (!portText.empty()) {
            const auto port = ParsePort(portText);
            if (!port) return std::nullopt;
            result.port = *port;
            if (portText != "80") result.hostHeader += ":" + std::string(portText);
        }
    }
    result.requestTarget = EncodeRequestTarget(target);
    if (result.requestTarget.empty() || result.requestTarget.front() != '/')
        result.requestTarget.insert(0, "/");
    return result;
}

bool IsHttpsAddress(std::string_view address) {
    std::string text(address);
    std::replace(text.begin(), text.end(), '\\', '/');
    const auto schemeEnd = text.find("://");
    return schemeEnd != std::string::npos &&
           EqualsIgnoringCase(std::string_view(text).substr(0, schemeEnd), "https");
}

}  // namespace pw
