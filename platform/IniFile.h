// SPDX-License-Identifier: MIT
#pragma once
// An initialization-file reader with the Windows rules that configuration files are written
// for: names without regard to letter case, blanks around names and values ignored, one pair of
// enclosing quotes removed, values cut to 2047 characters. Lines beginning with ";" are
// comments, the first occurrence of a section and of a key wins, and a UTF-8 byte-order mark at
// the start is skipped.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

inline constexpr std::size_t kIniMaxValueLength = 2047;
// A configuration file larger than this is treated as unreadable: every key takes its default.
inline constexpr std::size_t kIniMaxFileBytes = std::size_t(16) * 1024 * 1024;

class IniFile {
  public:
    // A file that cannot be read behaves like an empty one.
    static IniFile Load(const std::string& path);
    static IniFile Parse(std::string_view text);

    bool readable() const { return readable_; }

    // The value of the key in the section, or `fallback` when the section or the key is missing.
    std::string Get(std::string_view section, std::string_view key,
                    const std::string& fallback) const;

  private:
    using Section = std::map<std::string, std::string>;  // lower-case key -> value
    std::map<std::string, Section> sections_;            // lower-case section name -> keys
    bool readable_ = false;
};

// The same as IniFile::Load(path).Get(section, key, fallback).
std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key,
                          const std::string& fallback);

}  // namespace pw
