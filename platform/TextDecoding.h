// SPDX-License-Identifier: MIT
#pragma once
// Configuration texts are bytes; for the screen they are read as UTF-8 when they are valid
// UTF-8 and as Windows-1251 otherwise, so files written either way show right.

#include <cstdint>
#include <string>
#include <string_view>

namespace pw {

bool IsValidUtf8(std::string_view bytes);

// The Unicode code point of one Windows-1251 byte. The one byte the code page leaves undefined,
// 0x98, stands for U+0098, as Windows' own converter reads it.
char16_t Cp1251ToUnicode(std::uint8_t byte);

// Windows-1251 bytes to UTF-8.
std::string Cp1251ToUtf8(std::string_view bytes);

// The display form of 8-bit text, as UTF-8.
std::string DisplayText(std::string_view bytes);

}  // namespace pw
