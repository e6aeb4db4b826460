// SPDX-License-Identifier: MIT
// Photoshop documents: only the merged composite at the end of the file is read; the colour
// mode data (except an indexed palette), the image resources and the layers are skipped by
// their lengths.

#include <array>
#include <cstring>
#include <vector>

#include "pictures/ByteReader.h"
#include "pictures/ByteSource.h"
#include "pictures/Readers.h"
#include "pictures/RowReducer.h"
#include "pictures/own/PsdPackBits.h"

namespace pw {
namespace {

const char* const kInvalid = "Photoshop image is not valid";
const char* const kLargeDocument = "Photoshop large documents (PSB) are not supported";
const char* const kUnsupported =
    "Photoshop image uses a colour mode or depth that is not supported";
const char* const kCompression = "Photoshop image uses a compression that is not supported";

enum ColourMode : std::uint16_t {
    kBitmap = 0,
    kGrey = 1,
    kIndexed = 2,
    kRgb = 3,
    kCmyk = 4,
    kDuotone = 8,
};

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t channels = 0;
    std::uint16_t depth = 0;
    std::uint16_t mode = 0;
    int colourChannels = 0;  // channels that carry colour in this mode
    bool alpha = false;
};

Header ReadHeader(ByteReader& in) {
    const ByteView signature = in.take(4);
    if (std::memcmp(signature.data(), "8BPS", 4) != 0) in.fail();
    const std::uint16_t version = in.u16be();
    if (version == 2) throw PictureError(kLargeDocument);
    if (version != 1) in.fail();
    in.skip(6);
    Header h;
    h.channels = in.u16be();
    h.height = in.u32be();
    h.width = in.u32be();
    h.depth = in.u16be();
    h.mode = in.u16be();
    if (h.channels < 1 || h.channels > 56) in.fail();
    switch (h.mode) {
        case kBitmap:
            if (h.depth != 1) throw PictureError(kUnsupported);
            h.colourChannels = 1;
            break;
        case kGrey:
        case kDuotone:  // shown as its grey base channel; the duotone inks are not applied
        case kIndexed:
            h.colourChannels = 1;
            break;
        case kRgb:
            h.colourChannels = 3;
            break;
        case kCmyk:
            h.colourChannels = 4;
            break;
        default:
            throw PictureError(kUnsupported);
    }
    if (h.mode != kBitmap && h.depth != 8 && h.depth != 16) throw PictureError(kUnsupported);
    if (h.channels < h.colourChannels) in.fail();
    // The composite has no flag that tells transparency from a saved selection or a spot
    // colour; Photoshop writes the document's transparency as the first channel after the
    // colour channels, so that channel is taken as straight alpha and any further ones are
    // ignored. An indexed picture's transparency lives in a resource we skip, so it stays
    // opaque, and a bitmap has no room for alpha.
    h.alpha = h.channels > h.colourChannels && h.mode != kIndexed && h.mode != kBitmap;
    CheckPictureSize(h.width, h.height, kInvalid);
    return h;
}

// Where each channel's rows come from: read by range from the file when stored raw, or unpacked
// row by row into a buffer when PackBits-compressed.
class ChannelRows {
  public:
    ChannelRows(ByteReader& in, const Header& h, int channelsUsed)
        : in_(in), rowBytes_((std::size_t{h.width} * h.depth + 7) / 8), used_(channelsUsed) {
        const std::uint16_t compression = in.u16be();
        const std::size_t height = h.height;
        if (compression == 0) {
            const std::size_t plane = rowBytes_ * height;
            if (plane > in.remaining() / static_cast<std::size_t>(used_)) in.fail();
            for (int c = 0; c < used_; ++c) next_[c] = in.pos() + c * plane;
        } else if (compression == 1) {
            packed_ = true;
            // One 16-bit byte count per row of every channel, then the rows back to back.
            // Only the channels shown are kept, read once by range.
            const std::size_t countsSize = std::size_t{h.channels} * height * 2;
            if (countsSize > in.remaining()) in.fail();
            counts_.resize(std::size_t(used_) * height);
            for (std::size_t i = 0; i < counts_.size(); ++i) {
                std::uint8_t b[2];
                if (i % 4096 == 0) {
                    const std::size_t n = std::min<std::size_t>(4096, counts_.size() - i);
                    countPiece_.resize(2 * n);
                    in.readAt(in.pos() + 2 * i, countPiece_.data(), 2 * n);
                }
                std::memcpy(b, countPiece_.data() + 2 * (i % 4096), 2);
                counts_[i] = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
            }
            countPiece_ = {};
            in.skip(countsSize);
            // No run yields more than 128 bytes, so a row needs at least two bytes for each
            // 128 it holds: a file that claims less is rejected before the picture is
            // allocated, which keeps a small hostile file from asking for a huge one.
            const std::size_t minimum = 2 * ((rowBytes_ + 127) / 128);
            std::size_t offset = in.pos();
            for (int c = 0; c < used_; ++c) {
                next_[c] = offset;
                for (std::size_t y = 0; y < height; ++y) {
                    const std::size_t count = Count(c * height + y);
                    if (count < minimum) in.fail();
                    offset += count;
                }
                if (offset > in.size()) in.fail();
            }
            countIndex_ = {};
            for (int c = 0; c < used_; ++c) countIndex_[c] = c * height;
        } else if (compression == 2 || compression == 3) {
            throw PictureError(kCompression);
        } else {
            in.fail();
        }
        for (int c = 0; c < used_; ++c) buffers_[c].resize(rowBytes_);
    }

    std::size_t rowBytes() const { return rowBytes_; }

    // The next row of channel c; rows are taken top to bottom. Each channel's row has a buffer
    // of its own, so the rows of all channels stand side by side.
    const std::uint8_t* next(int c) {
        if (!packed_) {
            in_.readAt(next_[c], buffers_[c].data(), rowBytes_);
            next_[c] += rowBytes_;
            return buffers_[c].data();
        }
        const std::size_t count = Count(countIndex_[c]++);
        const ByteView packed = in_.at(next_[c], count);
        next_[c] += count;
        if (!UnpackBitsRow(packed, buffers_[c].data(), rowBytes_)) in_.fail();
        return buffers_[c].data();
    }

  private:
    std::size_t Count(std::size_t index) const { return counts_[index]; }

    ByteReader& in_;
    std::size_t rowBytes_;
    int used_;
    bool packed_ = false;
    std::vector<std::uint16_t> counts_;  // of the channels used, channel by channel
    std::vector<std::uint8_t> countPiece_;
    std::array<std::size_t, 5> next_{};
    std::array<std::size_t, 5> countIndex_{};
    std::array<std::vector<std::uint8_t>, 5> buffers_;
};

// 16-bit samples are big-endian; they are rounded to the nearest 8-bit value.
void NarrowRow(const std::uint8_t* in, std::uint8_t* out, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        const unsigned v = (unsigned{in[2 * x]} << 8) | in[2 * x + 1];
        out[x] = static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
    }
}

QVector<QRgb> ReadPalette(ByteView colourModeData) {
    // 256 reds, then 256 greens, then 256 blues.
    if (colourModeData.size() < 768) throw PictureError(kInvalid);
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i) {
        table[i] = qRgb(colourModeData[i], colourModeData[256 + i], colourModeData[512 + i]);
    }
    return table;
}

QImage::Format OutputFormat(const Header& h) {
    if (h.alpha) return QImage::Format_ARGB32;
    switch (h.mode) {
        case kBitmap:
        case kGrey:
        case kDuotone:
            return QImage::Format_Grayscale8;
        case kIndexed:
            return QImage::Format_Indexed8;
        default:
            return QImage::Format_RGB32;
    }
}

// CMYK channels are stored inverted (255 = no ink). Without a colour profile the plain
// subtractive model is used: each of red, green and blue is what its complementary ink and
// the black ink leave of the paper's white.
inline std::uint8_t InkLeft(std::uint8_t inverseInk, std::uint8_t inverseBlack) {
    return static_cast<std::uint8_t>((unsigned{inverseInk} * inverseBlack + 127u) / 255u);
}

void ComposeRow(const Header& h, const std::array<const std::uint8_t*, 5>& ch, uchar* out) {
    const std::size_t width = h.width;
    if (h.mode == kBitmap) {
        // One bit per pixel, 1 = black.
        for (std::size_t x = 0; x < width; ++x) {
            out[x] = ((ch[0][x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
        }
        return;
    }
    if (!h.alpha && (h.mode == kGrey || h.mode == kDuotone || h.mode == kIndexed)) {
        std::memcpy(out, ch[0], width);
        return;
    }
    auto* rgb = reinterpret_cast<QRgb*>(out);
    const std::uint8_t* a = h.alpha ? ch[h.colourChannels] : nullptr;
    auto alphaAt = [a](std::size_t x) { return a ? unsigned{a[x]} << 24 : 0xff000000u; };
    if (h.mode == kRgb) {
        for (std::size_t x = 0; x < width; ++x) {
            rgb[x] = alphaAt(x) | (unsigned{ch[0][x]} << 16) | (unsigned{ch[1][x]} << 8) | ch[2][x];
        }
    } else if (h.mode == kCmyk) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t k = ch[3][x];
            rgb[x] = alphaAt(x) | (unsigned{InkLeft(ch[0][x], k)} << 16) |
                     (unsigned{InkLeft(ch[1][x], k)} << 8) | InkLeft(ch[2][x], k);
        }
    } else {
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned v = ch[0][x];
            rgb[x] = alphaAt(x) | (v << 16) | (v << 8) | v;
        }
    }
}

}  // namespace

QImage ReadPsd(const PictureInput& input) {
    // The sections are read by range: only the composite's rows are read, a row of each channel
    // at a time, and the sections before it are skipped by their lengths.
    ByteReader in(*input.source, kInvalid);
    const Header h = ReadHeader(in);

    const std::uint32_t colourModeBytes = in.u32be();
    if (colourModeBytes > in.remaining()) in.fail();
    QVector<QRgb> palette;
    if (h.mode == kIndexed)
        palette = ReadPalette(in.at(in.pos(), std::min<std::size_t>(colourModeBytes, 768)));
    in.skip(colourModeBytes);
    in.skip(in.u32be());  // image resources
    in.skip(in.u32be());  // layer and mask information

    const int used = h.colourChannels + (h.alpha ? 1 : 0);
    ChannelRows rows(in, h, used);
    // The channels are planes one after the other; each keeps its own read position, so one
    // row of every channel is read at a time.
    RowReducer image(h.width, h.height, OutputFormat(h), input.fitSize, kInvalid);
    if (h.mode == kIndexed) image.setColorTable(palette);

    std::array<std::vector<std::uint8_t>, 5> narrow;
    if (h.depth == 16) {
        for (int c = 0; c < used; ++c) narrow[c].resize(h.width);
    }
    std::array<const std::uint8_t*, 5> channelRows{};
    for (std::uint32_t y = 0; y < h.height; ++y) {
        for (int c = 0; c < used; ++c) {
            const std::uint8_t* row = rows.next(c);
            if (h.depth == 16) {
                NarrowRow(row, narrow[c].data(), h.width);
                row = narrow[c].data();
            }
            channelRows[c] = row;
        }
        ComposeRow(h, channelRows, image.row());
        image.commit();
    }
    return image.finish();
}

}  // namespace pw
