// SPDX-License-Identifier: MIT
#include "platform/IniFile.h"

#include <set>

#include "platform/FileRead.h"

namespace pw {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string CleanValue(std::string_view value) {
    value = Trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    if (value.size() > kIniMaxValueLength) value = value.substr(0, kIniMaxValueLength);
    return std::string(value);
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
    IniFile ini;
    ini.readable_ = true;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::set<std::string> seenSections;
    Section* current = nullptr;  // nullptr before the first section and inside a repeated one
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            const std::string name = Lower(Trim(
                line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
            current = seenSections.insert(name).second ? &ini.sections_[name] : nullptr;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!current || eq == std::string_view::npos) continue;
        const std::string key = Lower(Trim(line.substr(0, eq)));
        current->emplace(key, CleanValue(line.substr(eq + 1)));  // the first occurrence stays
    }
    return ini;
}

IniFile IniFile::Load(const std::string& path) {
    const FileBytes file = ReadRegularFile(path, kIniMaxFileBytes);
    if (file.error != 0) return IniFile();
    return Parse(
        std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
}

std::string IniFile::Get(std::string_view section, std::string_view key,
                         const std::string& fallback) const {
    const auto s = sections_.find(Lower(section));
    if (s == sections_.end()) return fallback;
    const auto k = s->second.find(Lower(key));
    return k == s->second.end() ? fallback : k->second;
}

std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key,
                          const std::string& fallback) {
    return IniFile::Load(path).Get(section, key, fallback);
}

}  // namespace pw
