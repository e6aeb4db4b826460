// SPDX-License-Identifier: MIT
// Dr. Halo palette file: a 40-byte header ("AH", version, size, file type, subtype, board id,
// graphics mode, highest colour index, highest red, green and blue values, "Dr. Halo" and
// filler), then one little-endian 16-bit (red, green, blue) triple per colour. The file is
// made of 512-byte blocks and a triple never straddles two of them: the bytes left at the end
// of a block too short for a triple are skipped.

#include "pictures/own/CutPalette.h"

#include <cstring>
#include <vector>

#include "platform/FileRead.h"

namespace pw {

namespace {

constexpr std::size_t kHeaderBytes = 40;
constexpr std::size_t kBlockBytes = 512;
constexpr std::size_t kTripleBytes = 6;
constexpr int kMaxColours = 256;
// 256 triples with the header and the block gaps fit in 2048 bytes; more is never needed.
constexpr std::size_t kMaxFileBytes = 4096;

int U16(ByteView b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

int Scale(int value, int maximum) {
    if (maximum <= 0) maximum = 255;
    const int scaled = (value * 255 + maximum / 2) / maximum;
    return scaled > 255 ? 255 : scaled;
}

}  // namespace

std::optional<QList<QRgb>> ParseHaloPalette(ByteView bytes) {
    if (bytes.size() < kHeaderBytes || bytes[0] != 'A' || bytes[1] != 'H') return std::nullopt;
    const int maxIndex = U16(bytes, 12);
    const int maxRed = U16(bytes, 14);
    const int maxGreen = U16(bytes, 16);
    const int maxBlue = U16(bytes, 18);
    const int colours = maxIndex + 1 > kMaxColours ? kMaxColours : maxIndex + 1;
    QList<QRgb> palette;
    palette.reserve(kMaxColours);
    std::size_t at = kHeaderBytes;
    for (int i = 0; i < colours; ++i) {
        if (kBlockBytes - at % kBlockBytes < kTripleBytes) at += kBlockBytes - at % kBlockBytes;
        if (at + kTripleBytes > bytes.size()) break;
        palette.append(qRgb(Scale(U16(bytes, at), maxRed), Scale(U16(bytes, at + 2), maxGreen),
                            Scale(U16(bytes, at + 4), maxBlue)));
        at += kTripleBytes;
    }
    if (palette.isEmpty()) return std::nullopt;
    while (palette.size() < kMaxColours) palette.append(qRgb(0, 0, 0));
    return palette;
}

std::optional<QList<QRgb>> LoadHaloPalette(const std::string& picturePath,
                                           const FolderHandle* folder) {
    if (picturePath.empty()) return std::nullopt;
    const std::size_t separator = picturePath.find_last_of('/');
    const std::size_t dot = picturePath.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && (separator == std::string::npos || dot > separator);
    const std::string stem = hasExtension ? picturePath.substr(0, dot) : picturePath;
    const std::string name = separator == std::string::npos ? stem : stem.substr(separator + 1);
    for (const char* extension : {".pal", ".PAL"}) {
        const FileBytes file =
            folder ? folder->Read(name + extension, kMaxFileBytes, Oversize::kKeepPrefix)
                   : ReadRegularFile(stem + extension, kMaxFileBytes, Oversize::kKeepPrefix);
        if (file.error != 0) continue;
        if (auto palette = ParseHaloPalette(ByteView(file.bytes.data(), file.bytes.size())))
            return palette;
    }
    return std::nullopt;
}

}  // namespace pw
