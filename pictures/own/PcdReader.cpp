// SPDX-License-Identifier: MIT
// Kodak Photo CD image pack: only the base image (768 x 512), which is stored uncompressed.
//
// Layout of the base image at 0x30000: for every pair of picture lines, the two luma lines
// (768 bytes each), then one line of C1 and one line of C2 chroma (384 bytes each), so each
// chroma sample covers a 2 x 2 block of luma samples.
//
// PhotoYCC to RGB uses Kodak's published conversion for 8-bit PhotoYCC as given in A. Ford and
// A. Roberts, "Colour Space Conversions" (1998), section "Kodak PhotoYCC":
//     L  = 1.3584 * Y
//     C1 = 2.2179 * (C1 - 156)
//     C2 = 1.8215 * (C2 - 137)
//     R = L + C2,  G = L - 0.194 * C1 - 0.509 * C2,  B = L + C1
// PhotoYCC keeps highlights above the display white, so results are clipped to 0..255.
//
// The image pack attributes byte at 0x0e02 holds the orientation in its low two bits: the number
// of quarter turns the scan needs, counter-clockwise first (1 = portrait scanned lying on its
// left side, 3 = lying on its right side).

#include <array>
#include <cmath>
#include <cstring>

#include "pictures/kit/ByteSource.h"
#include "pictures/kit/RowReducer.h"
#include "pictures/own/OwnReaders.h"

namespace pw {

namespace {

const char kPcdError[] = "Photo CD image is not valid";

constexpr int kBaseWidth = 768;
constexpr int kBaseHeight = 512;
constexpr std::size_t kBaseOffset = 0x30000;
constexpr std::size_t kLinePairBytes = 2 * kBaseWidth + 2 * (kBaseWidth / 2);
constexpr std::size_t kBaseEnd = kBaseOffset + kLinePairBytes * (kBaseHeight / 2);
constexpr std::size_t kSignatureOffset = 0x800;
constexpr std::size_t kAttributesOffset = 0x0e02;

// Fixed-point (16 fractional bits) tables of the conversion terms, so that a pixel costs only
// additions and a clip.
struct YccTables {
    std::array<int, 256> luma{};
    std::array<int, 256> redFromC2{};
    std::array<int, 256> greenFromC1{};
    std::array<int, 256> greenFromC2{};
    std::array<int, 256> blueFromC1{};
};

int Fixed(double value) { return static_cast<int>(std::lround(value * 65536.0)); }

const YccTables& Tables() {
    static const YccTables tables = [] {
        YccTables t;
        for (int i = 0; i < 256; ++i) {
            const double c1 = 2.2179 * (i - 156);
            const double c2 = 1.8215 * (i - 137);
            // Half a unit added once, so that the final shift rounds.
            t.luma[i] = Fixed(1.3584 * i + 0.5);
            t.redFromC2[i] = Fixed(c2);
            t.greenFromC1[i] = Fixed(-0.194 * c1);
            t.greenFromC2[i] = Fixed(-0.509 * c2);
            t.blueFromC1[i] = Fixed(c1);
        }
        return t;
    }();
    return tables;
}

inline int Clip(int fixed) {
    const int v = fixed >> 16;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

bool HasSignature(ByteView bytes) {
    static const char kSignature[] = "PCD_IPI";
    return bytes.size() >= kSignatureOffset + 7 &&
           std::memcmp(bytes.data() + kSignatureOffset, kSignature, 7) == 0;
}

bool IsOverviewPack(ByteView bytes) {
    return bytes.size() >= 7 && std::memcmp(bytes.data(), "PCD_OPA", 7) == 0;
}

QImage DecodeBase(ByteView bytes, QSize fitSize) {
    RowReducer image(kBaseWidth, kBaseHeight, QImage::Format_RGB32, fitSize, kPcdError,
                     "pcd.too-large");
    std::vector<QRgb> second(kBaseWidth);  // the pair's lower row, written after the upper
    const YccTables& t = Tables();
    const std::uint8_t* pair = bytes.data() + kBaseOffset;
    for (int y = 0; y < kBaseHeight; y += 2, pair += kLinePairBytes) {
        const std::uint8_t* luma0 = pair;
        const std::uint8_t* luma1 = pair + kBaseWidth;
        const std::uint8_t* c1 = pair + 2 * std::size_t{kBaseWidth};
        const std::uint8_t* c2 = c1 + kBaseWidth / 2;
        auto* out0 = reinterpret_cast<QRgb*>(image.row());
        QRgb* out1 = second.data();
        for (int x = 0; x < kBaseWidth; ++x) {
            const int red = t.redFromC2[c2[x / 2]];
            const int green = t.greenFromC1[c1[x / 2]] + t.greenFromC2[c2[x / 2]];
            const int blue = t.blueFromC1[c1[x / 2]];
            const int l0 = t.luma[luma0[x]];
            const int l1 = t.luma[luma1[x]];
            out0[x] = qRgb(Clip(l0 + red), Clip(l0 + green), Clip(l0 + blue));
            out1[x] = qRgb(Clip(l1 + red), Clip(l1 + green), Clip(l1 + blue));
        }
        image.commit();
        image.repeatRow(reinterpret_cast<const std::uint8_t*>(out1), 1);
    }
    return image.finish();
}

QImage Orient(const QImage& image, int quarterTurns) {
    switch (quarterTurns) {
        case 1:
            return image.transformed(QTransform().rotate(-90));
        case 2:
            return image.transformed(QTransform().rotate(180));
        case 3:
            return image.transformed(QTransform().rotate(90));
        default:
            return image;
    }
}

}  // namespace

// A file without the "PCD_IPI" mark is still read when it is long enough to hold the base image
// (its extension already chose this reader), but its attributes byte is not trusted then, so it
// is shown as scanned. An overview pack ("PCD_OPA") holds thumbnails in another layout.
QImage ReadPcd(const PictureInput& in) {
    // Only the file's start up to the end of the base image is read; the larger images after
    // it are never looked at.
    if (in.source->size() < kBaseEnd) throw PictureError(kPcdError, "pcd.shorter-than-base");
    const std::vector<std::uint8_t> start =
        ReadRange(*in.source, 0, kBaseEnd, kPcdError, "pcd.truncated");
    const ByteView bytes(start.data(), start.size());
    if (IsOverviewPack(bytes)) throw PictureError(kPcdError, "pcd.overview-pack");
    const int quarterTurns = HasSignature(bytes) ? (bytes[kAttributesOffset] & 0x03) : 0;
    // The box's size as it lies over the picture before it is turned.
    const QSize fit = quarterTurns % 2 ? in.fitSize.transposed() : in.fitSize;
    QImage image = Orient(DecodeBase(bytes, fit), quarterTurns);
    if (image.isNull()) throw PictureError(kPcdError, "pcd.turn-failed");
    return image;
}

}  // namespace pw
