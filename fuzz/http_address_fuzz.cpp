// SPDX-License-Identifier: MIT
// The address splitting on any bytes: whatever it accepts must be safe to put on the wire.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/HttpAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto split =
        pw::SplitHttpAddress(std::string_view(reinterpret_cast<const char*>(data), size));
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
