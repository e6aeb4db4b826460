// SPDX-License-Identifier: MIT
#include "viewer/PictureFileName.h"

#include <string_view>

#include "platform/TextDecoding.h"

namespace pw {
namespace {

constexpr std::size_t kMaxStemBytes = 120;
constexpr std::size_t kMaxTypeBytes = 16;

std::string Sanitised(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool bad = byte < 0x20 || byte == 0x7F ||
                         std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        out += bad ? '_' : c;
    }
    return out;
}

std::string TrimEnds(std::string text) {
    const auto edge = [](char c) { return c == ' ' || c == '.' || c == '\t'; };
    while (!text.empty() && edge(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && edge(text[start])) ++start;
    return text.substr(start);
}

// Cuts UTF-8 text to at most `bytes`, never inside a character.
std::string CutAt(std::string text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string SuggestedPictureFileName(const std::string& title, const std::string& fileType) {
    std::string stem = TrimEnds(CutAt(TrimEnds(Sanitised(DisplayText(title))), kMaxStemBytes));
    if (stem.empty()) stem = "картинка";
    std::string type = TrimEnds(CutAt(Sanitised(DisplayText(fileType)), kMaxTypeBytes));
    return type.empty() ? stem : stem + "." + type;
}

}  // namespace pw
