// SPDX-License-Identifier: MIT
// The address splitting on any bytes: whatever it accepts must be safe to put on the wire, and
// an https address is never accepted.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/HttpAddress.h"
#include "net/HttpFailure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view address(reinterpret_cast<const char*>(data), size);
    const auto split = pw::SplitHttpAddress(address);
    // An https address is never fetched.
    if (split && pw::IsHttpsAddress(address)) std::abort();
    if (!split) return 0;
    if (split->host.empty() || split->port == 0) std::abort();
    if (split->requestTarget.empty() || split->requestTarget.front() != '/') std::abort();
    for (std::string_view text :
         {std::string_view(split->requestTarget), std::string_view(split->hostHeader)})
        for (char c : text)
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                std::abort();
    return 0;
}
