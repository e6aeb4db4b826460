// SPDX-License-Identifier: MIT
#include <algorithm>
#include <optional>

#include "pictures/dib/Dib.h"
#include "pictures/dib/DibReaders.h"
#include "pictures/kit/ByteReader.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/library/LibraryReaders.h"
#include "pictures/library/NamedRefusal.h"

namespace pw {

namespace {

const char* const kIcoError = "Icon image is not valid";

[[noreturn]] void Fail(const char* reason) { throw PictureError(kIcoError, reason); }

bool IsPng(ByteView data) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return data.size() >= 8 && std::equal(kSignature, kSignature + 8, data.begin());
}

struct Candidate {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    bool png = false;
    std::uint64_t pixels = 0;
    unsigned depth = 0;
};

// What Inspect reads of an entry: a PNG signature and header, or the largest DIB header.
constexpr std::size_t kEntryHeadBytes = 4096 + 16;
// Bitmap entries are read whole (the AND mask follows the colour rows); real ones are at most a
// few hundred kilobytes.
constexpr std::uint32_t kMaxBitmapEntryBytes = 32u << 20;

// The size and depth an entry really holds, read from its own header rather than trusting the
// directory, which writers fill in carelessly (0 for 256, colour counts for depths).
std::optional<Candidate> Inspect(ByteView data, std::uint32_t offset, std::uint32_t size) {
    Candidate c{offset, size};
    if (IsPng(data)) {
        c.png = true;
        // IHDR is the first chunk: width, height, bit depth, colour type.
        if (data.size() < 26) return std::nullopt;
        ByteReader r(data, kIcoError);
        r.seek(16);
        const std::uint64_t width = r.u32be();
        const std::uint64_t height = r.u32be();
        const unsigned bitDepth = r.u8();
        const unsigned colourType = r.u8();
        static const unsigned kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
        c.pixels = width * height;
        c.depth = bitDepth * (colourType < 7 ? kChannels[colourType] : 0);
        return c;
    }
    try {
        const DibHeader h = ParseDibHeader(data);
        c.pixels = std::uint64_t(h.width) * std::uint64_t(h.height / 2);
        c.depth = h.bitCount;
        return c;
    } catch (const PictureError&) {
        return std::nullopt;
    }
}

// Icon bitmaps are DIBs of twice the picture's height: the colour (XOR) rows, then a 1-bit AND
// mask whose set bits are transparent. 32-bit entries carry alpha in their top byte instead.
QImage DecodeIconDib(ByteView data, QSize fitSize) {
    DibHeader h = ParseDibHeader(data);
    if (h.topDown || h.height < 2) Fail("ico.bitmap-not-two-halves");
    h.height /= 2;
    if (h.InfoSize() > data.size()) Fail("ico.colour-table-past-end");
    const std::size_t infoSize = static_cast<std::size_t>(h.InfoSize());
    const ByteView bits = data.subspan(infoSize);
    // Without its full mask an entry is shown opaque rather than refused.
    DibOptions options{.alphaInTopByte = true, .andMask = {}, .fitSize = fitSize};
    const std::uint64_t colourBytes = DibRowBytes(h.width, h.bitCount) * std::uint64_t(h.height);
    if (h.compression == kBiRgb && colourBytes <= bits.size()) {
        options.andMask = bits.subspan(static_cast<std::size_t>(colourBytes));
    }
    return DecodeDibPixels(h, data.first(infoSize), bits, options);
}

}  // namespace

QImage ReadIco(const PictureInput& in) {
    // The directory and each entry's header are read by range, then only the chosen entry.
    ByteSource& file = *in.source;
    ByteReader reader(file, kIcoError);
    const auto u16 = [&] {
        return Named("ico.directory-cut-short", [&] { return reader.u16le(); });
    };
    const auto u32 = [&] {
        return Named("ico.directory-cut-short", [&] { return reader.u32le(); });
    };
    const std::uint16_t reserved = u16();
    const std::uint16_t type = u16();  // 1 icon, 2 cursor
    const std::uint16_t count = u16();
    if (reserved != 0 || (type != 1 && type != 2)) Fail("ico.type-unknown");
    if (count == 0) Fail("ico.no-entries");

    std::optional<Candidate> best;
    for (unsigned i = 0; i < count; ++i) {
        Named("ico.directory-cut-short", [&] { reader.skip(8); });  // width, height, colours, ...
        const std::uint32_t size = u32();
        const std::uint32_t offset = u32();
        if (offset > file.size() || size > file.size() - offset) continue;
        const std::vector<std::uint8_t> head = Named("ico.truncated", [&] {
            return ReadRange(file, offset, std::min<std::size_t>(size, kEntryHeadBytes), kIcoError);
        });
        const std::optional<Candidate> c =
            Inspect(ByteView(head.data(), head.size()), offset, size);
        if (!c) continue;
        if (!best || c->pixels > best->pixels ||
            (c->pixels == best->pixels && c->depth > best->depth)) {
            best = c;
        }
    }
    if (!best) Fail("ico.no-usable-entry");
    try {
        if (best->png) {
            SliceSource png(file, best->offset, best->size);
            PictureInput entry = in;
            entry.source = &png;
            return ReadPng(entry);
        }
        if (best->size > kMaxBitmapEntryBytes) Fail("ico.bitmap-entry-too-large");
        const std::vector<std::uint8_t> entry = Named(
            "ico.truncated", [&] { return ReadRange(file, best->offset, best->size, kIcoError); });
        return DecodeIconDib(ByteView(entry.data(), entry.size()), in.fitSize);
    } catch (const PictureError& e) {
        // The entry's own reader names the check; the user is told of the icon.
        Fail(*e.reason() != '\0' ? e.reason() : "ico.entry-not-valid");
    }
}

}  // namespace pw
