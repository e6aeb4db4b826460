// SPDX-License-Identifier: MIT
// The response rules over a byte buffer, fed the way libcurl's callbacks see a response: whole
// head lines to the header callback while heads are read, then the rest to the write callback
// in pieces (the first byte picks their size). Running the rules directly, instead of through
// the scripted server and libcurl, keeps each input in microseconds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/HttpLimits.h"
#include "net/HttpResponseRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    std::size_t bodyBytes = 0;
    pw::HttpResponseRules rules([&](std::string_view bytes) {
        if (bytes.empty()) std::abort();
        bodyBytes += bytes.size();
        return true;
    });
    while (rules.WantsHeaderLines() && !input.empty()) {
        const auto end = input.find('\n');
        const std::size_t length = end == std::string_view::npos ? input.size() : end + 1;
        if (!rules.HeaderLine(input.substr(0, length))) {
            // A failed response always says why, and its reason phrase is safe to show.
            if (rules.failure() == pw::HttpFailureKind::kNone) std::abort();
            if (rules.reasonPhrase().size() > 80) std::abort();
            for (char c : rules.reasonPhrase())
                if (c < 0x20 || c > 0x7E) std::abort();
            return 0;
        }
        input.remove_prefix(length);
    }
    while (!input.empty()) {
        const auto take = std::min(piece, input.size());
        if (!rules.Body(input.substr(0, take))) return 0;
        input.remove_prefix(take);
    }
    // The body never holds more than the bytes that came.
    if (bodyBytes > size) std::abort();
    (void)rules.Complete();
    return 0;
}
