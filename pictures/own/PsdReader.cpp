// SPDX-License-Identifier: MIT
// Photoshop documents: only the merged composite at the end of the file is read. The colour mode
// data is read for an indexed palette, the image resources for the EXIF orientation and a
// multichannel document's ink colours, and the layer section only for its layer count, which
// says whether the composite has transparency. Every mode but the duotone inks is shown: bitmap,
// grey, indexed, RGB, CMYK, Lab and multichannel, at 8 and 16 bits, and grey and RGB at 32
// (linear floating point).

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "pictures/kit/ByteReader.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/kit/Orientation.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/own/OwnReaders.h"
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
    kMultichannel = 7,
    kDuotone = 8,
    kLab = 9,
};

// A multichannel document's channel as the ink it prints: its colour (0 to 1 a component) and
// its solidity, 0 for a transparent ink that darkens what lies below it, 1 for an opaque one
// that covers it.
struct Ink {
    std::array<double, 3> colour{};
    double solidity = 0;
};

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t channels = 0;
    std::uint16_t depth = 0;
    std::uint16_t mode = 0;
    int colourChannels = 0;  // channels that carry colour in this mode
    bool alpha = false;
    std::vector<Ink> inks;  // a multichannel document's channels shown as inks, in order
};

Header ReadHeader(ByteReader& in) {
    const ByteView signature = in.take(4);
    if (std::memcmp(signature.data(), "8BPS", 4) != 0) in.fail("psd.signature-unknown");
    const std::uint16_t version = in.u16be();
    if (version == 2) throw PictureError(kLargeDocument, "psd.large-document");
    if (version != 1) in.fail("psd.version-unknown");
    in.skip(6);
    Header h;
    h.channels = in.u16be();
    h.height = in.u32be();
    h.width = in.u32be();
    h.depth = in.u16be();
    h.mode = in.u16be();
    if (h.channels < 1 || h.channels > 56) in.fail("psd.channel-count-out-of-range");
    switch (h.mode) {
        case kBitmap:
            if (h.depth != 1) throw PictureError(kUnsupported, "psd.bitmap-depth-unsupported");
            h.colourChannels = 1;
            break;
        case kGrey:
        case kDuotone:  // shown as its grey base channel; the duotone inks are not applied
        case kIndexed:
            h.colourChannels = 1;
            break;
        case kRgb:
        case kLab:
            h.colourChannels = 3;
            break;
        case kCmyk:
            h.colourChannels = 4;
            break;
        case kMultichannel:
            // Without display information the channels are process inks: the first four are
            // shown as CMYK, three as CMY, two as cyan and magenta, one as grey.
            h.colourChannels = h.channels >= 4 ? 4 : h.channels;
            break;
        default:
            throw PictureError(kUnsupported, "psd.mode-unsupported");
    }
    // Photoshop writes 32 bits (floating point) for grey and RGB documents only.
    const bool floatMode = h.mode == kGrey || h.mode == kRgb;
    if (h.mode != kBitmap && h.depth != 8 && h.depth != 16 && !(h.depth == 32 && floatMode))
        throw PictureError(kUnsupported, "psd.depth-unsupported");
    if (h.channels < h.colourChannels) in.fail("psd.channels-fewer-than-mode");
    CheckPictureSize(h.width, h.height, kInvalid, "psd.size-out-of-range");
    return h;
}

// The layer count of the layer section, or 0 without layers. Photoshop keeps a 16- or 32-bit
// document's layers in a tagged block after the (then empty) layer info, so that block counts
// too. A section too damaged to say counts as no layers: it only decides the transparency.
int LayerCount(ByteSource& section) {
    try {
        ByteReader r(section, kInvalid, "psd.layer-section-truncated");  // caught below
        if (r.remaining() < 4) return 0;
        const std::uint32_t layerInfo = r.u32be();
        if (layerInfo >= 2) return r.i16be();
        r.skip(layerInfo);
        r.skip(r.u32be());  // the global layer mask
        const auto signatureAt = [&](std::size_t offset) {
            const ByteView s = r.at(offset, 4);
            return std::memcmp(s.data(), "8BIM", 4) == 0 || std::memcmp(s.data(), "8B64", 4) == 0;
        };
        while (r.remaining() >= 12) {
            // Blocks are padded to an even length, Photoshop's own here to a multiple of 4.
            if (!signatureAt(r.pos())) {
                if (r.remaining() < 14 || !signatureAt(r.pos() + 2)) return 0;
                r.skip(2);
            }
            r.skip(4);
            const ByteView key = r.take(4);
            const std::uint32_t length = r.u32be();
            if (std::memcmp(key.data(), "Lr16", 4) == 0 ||
                std::memcmp(key.data(), "Lr32", 4) == 0 || std::memcmp(key.data(), "Layr", 4) == 0)
                return length >= 2 ? r.i16be() : 0;
            r.skip(length + (length & 1));
        }
    } catch (const PictureError&) {
    }
    return 0;
}

// The data of the first image resource `id` of at most `maxBytes`, or nothing. A damaged
// resource section ends the search: it costs nothing but what it held.
std::optional<std::vector<std::uint8_t>> ResourceData(ByteSource& resources, std::uint16_t wanted,
                                                      std::uint32_t maxBytes) {
    try {
        ByteReader r(resources, kInvalid, "psd.resources-truncated");  // caught below
        while (r.remaining() >= 12) {
            if (std::memcmp(r.take(4).data(), "8BIM", 4) != 0) break;
            const std::uint16_t id = r.u16be();
            const std::uint8_t nameLength = r.u8();
            r.skip(nameLength + ((nameLength + 1) & 1));  // the name is padded to an even size
            const std::uint32_t size = r.u32be();
            if (id == wanted && size <= maxBytes) {
                const ByteView data = r.take(size);
                return std::vector<std::uint8_t>(data.begin(), data.end());
            }
            r.skip(size);
            r.skip(std::min<std::size_t>(size & 1, r.remaining()));
        }
    } catch (const PictureError&) {
    }
    return std::nullopt;
}

// The orientation of the EXIF data resource (1058), 1 without one; an EXIF block larger than a
// JPEG's could be is not read.
Orientation ResourceOrientation(ByteSource& resources) {
    constexpr std::uint16_t kExifData = 1058;
    constexpr std::uint32_t kMaxExifBytes = 0xFFFF;
    const auto exif = ResourceData(resources, kExifData, kMaxExifBytes);
    return exif ? Orientation::FromExif(*exif) : Orientation();
}

// Where each channel's rows come from: read by range from the file when stored raw, or unpacked
// row by row into a buffer when PackBits-compressed.
class ChannelRows {
  public:
    ChannelRows(ByteReader& in, const Header& h, int channelsUsed)
        : in_(in),
          rowBytes_((std::size_t{h.width} * h.depth + 7) / 8),
          used_(channelsUsed),
          next_(static_cast<std::size_t>(channelsUsed)),
          countIndex_(static_cast<std::size_t>(channelsUsed)),
          buffers_(static_cast<std::size_t>(channelsUsed)) {
        const std::uint16_t compression = in.u16be();
        const std::size_t height = h.height;
        if (compression == 0) {
            const std::size_t plane = rowBytes_ * height;
            if (plane > in.remaining() / static_cast<std::size_t>(used_))
                in.fail("psd.raw-planes-too-short");
            for (int c = 0; c < used_; ++c) next_[c] = in.pos() + c * plane;
        } else if (compression == 1) {
            packed_ = true;
            // One 16-bit byte count per row of every channel, then the rows back to back.
            // Only the channels shown are kept, read once by range.
            const std::size_t countsSize = std::size_t{h.channels} * height * 2;
            if (countsSize > in.remaining()) in.fail("psd.row-counts-too-short");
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
                    if (count < minimum) in.fail("psd.row-count-too-small");
                    offset += count;
                }
                if (offset > in.size()) in.fail("psd.rows-past-end");
            }
            for (int c = 0; c < used_; ++c) countIndex_[c] = c * height;
        } else if (compression == 2 || compression == 3) {
            throw PictureError(kCompression, "psd.zip-compression");
        } else {
            in.fail("psd.compression-unknown");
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
        if (!UnpackBitsRow(packed, buffers_[c].data(), rowBytes_))
            in_.fail("psd.packbits-row-invalid");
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
    std::vector<std::size_t> next_;
    std::vector<std::size_t> countIndex_;
    std::vector<std::vector<std::uint8_t>> buffers_;
};

// Linear light (32-bit documents) to the sRGB curve, both as 0 to 65535.
const std::array<std::uint16_t, 65536>& SrgbCurve() {
    static const auto curve = [] {
        std::array<std::uint16_t, 65536> table{};
        for (std::size_t i = 0; i < table.size(); ++i) {
            const double v = double(i) / 65535;
            const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            table[i] = static_cast<std::uint16_t>(std::lround(std::clamp(e, 0.0, 1.0) * 65535));
        }
        return table;
    }();
    return curve;
}

// One row of a channel as 0 to 65535, whatever its depth. 16- and 32-bit samples are
// big-endian; 32-bit ones are floating point, 0 to 1, in linear light for colour channels.
void WidenRow(const std::uint8_t* in, std::uint16_t* out, std::size_t width, int depth,
              bool linear) {
    if (depth == 8) {
        for (std::size_t x = 0; x < width; ++x) out[x] = static_cast<std::uint16_t>(in[x] * 257);
    } else if (depth == 16) {
        for (std::size_t x = 0; x < width; ++x)
            out[x] = static_cast<std::uint16_t>((in[2 * x] << 8) | in[2 * x + 1]);
    } else {
        const auto& curve = SrgbCurve();
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t bits = (std::uint32_t{in[4 * x]} << 24) |
                                       (std::uint32_t{in[4 * x + 1]} << 16) |
                                       (std::uint32_t{in[4 * x + 2]} << 8) | in[4 * x + 3];
            float f;
            std::memcpy(&f, &bits, sizeof f);
            const float clamped = f > 0 ? (f < 1 ? f : 1.0f) : 0.0f;  // NaN too becomes 0
            const auto v = static_cast<std::uint16_t>(std::lround(clamped * 65535.0f));
            out[x] = linear ? curve[v] : v;
        }
    }
}

// 0 to 65535 rounded to the nearest 8-bit value.
inline std::uint8_t ToByte(unsigned v) {
    return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
}

// A sample of a channel row: 8-bit rows are used as the file stores them, deeper ones as
// widened to 16 bits.
inline std::uint8_t Byte(std::uint8_t v) { return v; }
inline std::uint8_t Byte(std::uint16_t v) { return ToByte(v); }
inline unsigned Wide(std::uint8_t v) { return v * 257u; }
inline unsigned Wide(std::uint16_t v) { return v; }

// CIE L*a*b* (Photoshop's, against the D50 white; L* 0 to 100) to sRGB, 0 to 1 a component.
std::array<double, 3> LabToSrgb(double l, double a, double b) {
    const double fy = (l + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    const auto inverse = [](double t) {
        constexpr double kDelta = 6.0 / 29;
        return t > kDelta ? t * t * t : 3 * kDelta * kDelta * (t - 4.0 / 29);
    };
    const double x = 0.96422 * inverse(fx);
    const double y = inverse(fy);
    const double z = 0.82521 * inverse(fz);
    // XYZ against D50 to linear sRGB, with the Bradford adaptation to sRGB's D65 white.
    const double lin[3] = {3.1338561 * x - 1.6168667 * y - 0.4906146 * z,
                           -0.9787684 * x + 1.9161415 * y + 0.0334540 * z,
                           0.0719453 * x - 0.2289914 * y + 1.4052427 * z};
    const auto& curve = SrgbCurve();
    std::array<double, 3> srgb;
    for (int i = 0; i < 3; ++i)
        srgb[i] =
            curve[static_cast<std::size_t>(std::lround(std::clamp(lin[i], 0.0, 1.0) * 65535))] /
            65535.0;
    return srgb;
}

// A Lab channel triple: L* over the channel's range, a* and b* -128 to 127 with 128 of 255 as
// zero.
QRgb LabToRgb(unsigned l16, unsigned a16, unsigned b16) {
    const std::array<double, 3> c =
        LabToSrgb(l16 * 100.0 / 65535, a16 * 255.0 / 65535 - 128, b16 * 255.0 / 65535 - 128);
    return qRgb(ToByte(static_cast<unsigned>(std::lround(c[0] * 65535))),
                ToByte(static_cast<unsigned>(std::lround(c[1] * 65535))),
                ToByte(static_cast<unsigned>(std::lround(c[2] * 65535))));
}

// The process inks a multichannel document's channels print in without display information:
// cyan, magenta, yellow, then black.
Ink DefaultInk(std::size_t channel) {
    static const std::array<std::array<double, 3>, 4> kProcess = {
        {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 0, 0}}};
    return Ink{kProcess[std::min<std::size_t>(channel, 3)], 0};
}

// One colour of Photoshop's colour structure: a colour space and four 16-bit components. RGB
// and HSB components run 0 to 65535; CMYK too, with 0 as full ink; Lab is L* 0 to 10000 and
// signed a* and b* in hundredths; grey 0 to 10000. Colour books keep their data to themselves.
std::optional<std::array<double, 3>> StructureColour(std::uint16_t space,
                                                     const std::array<std::uint16_t, 4>& v) {
    const auto unit = [](unsigned x) { return x / 65535.0; };
    switch (space) {
        case 0:
            return std::array<double, 3>{unit(v[0]), unit(v[1]), unit(v[2])};
        case 1: {
            const double h = unit(v[0]) * 6, sat = unit(v[1]), value = unit(v[2]);
            const int sector = std::min(static_cast<int>(h), 5);
            const double f = h - sector;
            const double p = value * (1 - sat), q = value * (1 - sat * f),
                         t = value * (1 - sat * (1 - f));
            switch (sector) {
                case 0:
                    return std::array<double, 3>{value, t, p};
                case 1:
                    return std::array<double, 3>{q, value, p};
                case 2:
                    return std::array<double, 3>{p, value, t};
                case 3:
                    return std::array<double, 3>{p, q, value};
                case 4:
                    return std::array<double, 3>{t, p, value};
                default:
                    return std::array<double, 3>{value, p, q};
            }
        }
        case 2: {
            const double k = unit(v[3]);
            return std::array<double, 3>{unit(v[0]) * k, unit(v[1]) * k, unit(v[2]) * k};
        }
        case 7:
            return LabToSrgb(v[0] / 100.0, static_cast<std::int16_t>(v[1]) / 100.0,
                             static_cast<std::int16_t>(v[2]) / 100.0);
        case 8: {
            const double grey = std::min(v[0], std::uint16_t{10000}) / 10000.0;
            return std::array<double, 3>{grey, grey, grey};
        }
        default:
            return std::nullopt;
    }
}

// A multichannel document's inks from its display information: the newer resource (1077: a
// version, then 13 bytes a channel) or the older one (1007: 14 bytes a channel). Each record is
// a colour structure, an opacity of 0 to 100 and a kind, 2 for a spot colour, whose opacity is
// the ink's solidity. A channel without a record, or of a colour book, prints in its process
// ink. Without either resource, nothing.
std::vector<Ink> DisplayInks(ByteSource& resources, std::size_t channels) {
    constexpr std::uint32_t kMaxBytes = 0xFFFF;  // 56 channels need 788
    std::size_t offset = 4, recordBytes = 13;
    auto data = ResourceData(resources, 1077, kMaxBytes);
    if (!data) {
        data = ResourceData(resources, 1007, kMaxBytes);
        offset = 0;
        recordBytes = 14;
    }
    if (!data) return {};
    std::vector<Ink> inks;
    for (std::size_t c = 0; c < channels; ++c) {
        const std::size_t at = offset + c * recordBytes;
        Ink ink = DefaultInk(c);
        if (at + 13 <= data->size()) {
            const std::uint8_t* r = data->data() + at;
            const auto u16 = [r](int i) {
                return static_cast<std::uint16_t>((r[i] << 8) | r[i + 1]);
            };
            const std::array<std::uint16_t, 4> components = {u16(2), u16(4), u16(6), u16(8)};
            if (const auto colour = StructureColour(u16(0), components)) ink.colour = *colour;
            const bool spot = r[12] == 2;
            ink.solidity = spot ? std::min<int>(u16(10), 100) / 100.0 : 0;
        }
        inks.push_back(ink);
    }
    return inks;
}

QVector<QRgb> ReadPalette(ByteView colourModeData) {
    // 256 reds, then 256 greens, then 256 blues.
    if (colourModeData.size() < 768) throw PictureError(kInvalid, "psd.palette-too-short");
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
        case kMultichannel:
            return h.colourChannels == 1 && h.inks.empty() ? QImage::Format_Grayscale8
                                                           : QImage::Format_RGB32;
        default:
            return QImage::Format_RGB32;
    }
}

// CMYK channels are stored inverted (255 = no ink), and so are the inks of a multichannel
// document. Without a colour profile the plain subtractive model is used: each of red, green and
// blue is what its complementary ink and the black ink leave of the paper's white.
inline std::uint8_t InkLeft(std::uint8_t inverseInk, std::uint8_t inverseBlack) {
    return static_cast<std::uint8_t>((unsigned{inverseInk} * inverseBlack + 127u) / 255u);
}

template <typename Sample>
using ChannelValues = std::vector<const Sample*>;

// What one ink does to each of red, green and blue for each 8-bit sample (stored inverted: 255
// is no ink): x becomes x * scale + add. Photoshop shows a spot colour so: a transparent ink
// multiplies what lies below by its colour, as much as there is ink; a solid one covers it
// with its colour; a solidity between mixes the two.
struct InkTable {
    std::array<std::array<float, 256>, 3> scale;
    std::array<std::array<float, 256>, 3> add;
};

std::vector<InkTable> InkTables(const std::vector<Ink>& inks) {
    std::vector<InkTable> tables(inks.size());
    for (std::size_t i = 0; i < inks.size(); ++i) {
        const double s = inks[i].solidity;
        for (int v = 0; v < 256; ++v) {
            const double t = 1 - v / 255.0;  // the amount of ink
            for (int c = 0; c < 3; ++c) {
                const double colour = inks[i].colour[static_cast<std::size_t>(c)];
                tables[i].scale[c][v] =
                    static_cast<float>((1 - s) * (1 - t * (1 - colour)) + s * (1 - t));
                tables[i].add[c][v] = static_cast<float>(s * colour * t);
            }
        }
    }
    return tables;
}

// The inks printed in order on white paper.
template <typename Sample>
void InkRow(const Header& h, const std::vector<InkTable>& tables, const ChannelValues<Sample>& ch,
            QRgb* out) {
    for (std::size_t x = 0; x < h.width; ++x) {
        float rgb[3] = {1, 1, 1};
        for (std::size_t i = 0; i < tables.size(); ++i) {
            const std::uint8_t v = Byte(ch[i][x]);
            for (int c = 0; c < 3; ++c)
                rgb[c] = rgb[c] * tables[i].scale[c][v] + tables[i].add[c][v];
        }
        const auto byte = [](float f) {
            // Clamped to [0, 255.5), never negative, where adding a half and truncating rounds
            // as lround does.
            // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative, as said above.
            return static_cast<unsigned>(std::clamp(f, 0.0f, 1.0f) * 255 + 0.5f);
        };
        out[x] = 0xff000000u | (byte(rgb[0]) << 16) | (byte(rgb[1]) << 8) | byte(rgb[2]);
    }
}

// A bitmap's row is its packed bits, 1 = black.
void BitmapRow(const std::uint8_t* bits, std::size_t width, uchar* out) {
    for (std::size_t x = 0; x < width; ++x)
        out[x] = ((bits[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
}

template <typename Sample>
void ComposeRow(const Header& h, const std::vector<InkTable>& inks, const ChannelValues<Sample>& ch,
                uchar* out) {
    const std::size_t width = h.width;
    if (!inks.empty()) {
        InkRow(h, inks, ch, reinterpret_cast<QRgb*>(out));
        return;
    }
    const bool grey = h.mode == kGrey || h.mode == kDuotone || h.mode == kIndexed ||
                      (h.mode == kMultichannel && h.colourChannels == 1);
    if (!h.alpha && grey) {
        for (std::size_t x = 0; x < width; ++x) out[x] = Byte(ch[0][x]);
        return;
    }
    auto* rgb = reinterpret_cast<QRgb*>(out);
    const Sample* a = h.alpha ? ch[h.colourChannels] : nullptr;
    auto alphaAt = [a](std::size_t x) { return a ? unsigned{Byte(a[x])} << 24 : 0xff000000u; };
    if (h.mode == kRgb) {
        for (std::size_t x = 0; x < width; ++x)
            rgb[x] = alphaAt(x) | (unsigned{Byte(ch[0][x])} << 16) |
                     (unsigned{Byte(ch[1][x])} << 8) | Byte(ch[2][x]);
    } else if (h.mode == kLab) {
        for (std::size_t x = 0; x < width; ++x)
            rgb[x] =
                alphaAt(x) | (LabToRgb(Wide(ch[0][x]), Wide(ch[1][x]), Wide(ch[2][x])) & 0xffffffu);
    } else if (h.colourChannels >= 3) {  // CMYK, and multichannel as CMY(K)
        const bool black = h.colourChannels == 4;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t k = black ? Byte(ch[3][x]) : 255;
            rgb[x] = alphaAt(x) | (unsigned{InkLeft(Byte(ch[0][x]), k)} << 16) |
                     (unsigned{InkLeft(Byte(ch[1][x]), k)} << 8) | InkLeft(Byte(ch[2][x]), k);
        }
    } else {
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned v = Byte(ch[0][x]);
            rgb[x] = alphaAt(x) | (v << 16) | (v << 8) | v;
        }
    }
}

}  // namespace

QImage ReadPsd(const PictureInput& input) {
    // The sections are read by range: only the composite's rows are read, a row of each channel
    // at a time, and the sections before it are skipped by their lengths.
    ByteReader in(*input.source, kInvalid, "psd.truncated");
    Header h = ReadHeader(in);

    const std::uint32_t colourModeBytes = in.u32be();
    if (colourModeBytes > in.remaining()) in.fail("psd.colour-mode-data-past-end");
    QVector<QRgb> palette;
    if (h.mode == kIndexed)
        palette = ReadPalette(in.at(in.pos(), std::min<std::size_t>(colourModeBytes, 768)));
    in.skip(colourModeBytes);
    // The resources and the layer section are read through slices of the file: only the few
    // records looked at are read, whatever the sections' lengths.
    struct Range {
        std::uint64_t offset, length;
    };
    const auto section = [&in] {
        const std::uint32_t length = in.u32be();
        if (length > in.remaining()) in.fail("psd.section-past-end");
        const Range range{in.pos(), length};
        in.skip(length);
        return range;
    };
    const Range resourcesRange = section();
    SliceSource resources(*input.source, resourcesRange.offset, resourcesRange.length);
    const Orientation orientation = ResourceOrientation(resources);
    if (h.mode == kMultichannel) {
        h.inks = DisplayInks(resources, h.channels);
        if (h.inks.empty() && h.channels == 2) h.inks = {DefaultInk(0), DefaultInk(1)};
        if (!h.inks.empty()) h.colourChannels = static_cast<int>(h.inks.size());
    }
    // The composite has transparency only when the layer count is negative: then the first
    // channel after the colour channels is its alpha, as the format documents. Otherwise any
    // further channels are saved selections or spot colours and are not shown. An indexed
    // picture's transparency lives in a resource not read here, a bitmap has no room for alpha,
    // and a multichannel document's channels are all inks.
    const Range layersRange = section();
    SliceSource layerSection(*input.source, layersRange.offset, layersRange.length);
    const int layers = LayerCount(layerSection);
    h.alpha = layers < 0 && h.channels > h.colourChannels && h.mode != kIndexed &&
              h.mode != kBitmap && h.mode != kMultichannel;

    const int used = h.colourChannels + (h.alpha ? 1 : 0);
    ChannelRows rows(in, h, used);
    // The channels are planes one after the other; each keeps its own read position, so one
    // row of every channel is read at a time.
    RowReducer image(h.width, h.height, OutputFormat(h), orientation.storedBox(input.fitSize),
                     kInvalid, "psd.too-large");
    if (h.mode == kIndexed) image.setColorTable(palette);

    // 8-bit rows are composed as stored; deeper ones are widened to 16 bits first.
    const std::vector<InkTable> inks = InkTables(h.inks);
    std::vector<std::vector<std::uint16_t>> wide(static_cast<std::size_t>(used));
    if (h.depth > 8)
        for (auto& row : wide) row.resize(h.width);
    ChannelValues<std::uint16_t> wideRows(wide.size());
    for (std::size_t c = 0; c < wide.size(); ++c) wideRows[c] = wide[c].data();
    ChannelValues<std::uint8_t> byteRows(wide.size());
    for (std::uint32_t y = 0; y < h.height; ++y) {
        if (h.mode == kBitmap) {
            BitmapRow(rows.next(0), h.width, image.row());
        } else if (h.depth == 8) {
            for (int c = 0; c < used; ++c) byteRows[c] = rows.next(c);
            ComposeRow(h, inks, byteRows, image.row());
        } else {
            for (int c = 0; c < used; ++c) {
                const bool colour = c < h.colourChannels;
                WidenRow(rows.next(c), wide[c].data(), h.width, h.depth, colour);
            }
            ComposeRow(h, inks, wideRows, image.row());
        }
        image.commit();
    }
    return orientation.upright(image.finish());
}

}  // namespace pw
