#pragma once
// Configuration texts are bytes; for the screen they are read as UTF-8 when they are valid
// UTF-8 and as Windows-1251 otherwise, so files written either way show right.

#include <string>
#include <string_view>

namespace pw {

bool IsValidUtf8(std::string_view bytes);

// Windows-1251 bytes to UTF-8.
std::string Cp1251ToUtf8(std::string_view bytes);

// The display form of 8-bit text, as UTF-8.
std::string DisplayText(std::string_view bytes);

}  // namespace pw
