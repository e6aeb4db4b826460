// SPDX-License-Identifier: MIT
// The configuration file reader over arbitrary bytes: every key the catalogue reads.
#include <string_view>

#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pw::IniFile ini =
        pw::IniFile::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const char* key : {"url", "filetype", "title", "opisatie", "tab_title"}) {
        const std::string value = ini.Get("config", key, "default");
        if (value.size() > pw::kIniMaxValueLength) __builtin_trap();
    }
    return 0;
}
