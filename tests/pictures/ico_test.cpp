// SPDX-License-Identifier: MIT
// Windows icons written by ImageMagick and netpbm, compared with ImageMagick's decoding of the
// entry that should be shown; icons with PNG entries or broken directories built here from the
// ICONDIR / ICONDIRENTRY layout.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "pictures/PictureFile.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"

namespace pw {
namespace {

using test::Bytes;
using test::CompareImages;
using test::LoadReference;
using test::Put16;
using test::Put32;
using test::ReadDataFile;

QImage Decode(const Bytes& bytes) {
    return DecodePicture("x.ico", ByteView(bytes.data(), bytes.size()));
}

// An icon holding `images` in this order; the directory's size fields are left zero, since
// the reader goes by each image's own header.
Bytes Icon(const std::vector<Bytes>& images) {
    Bytes b(6 + 16 * images.size(), 0);
    Put16(b, 2, 1);
    Put16(b, 4, static_cast<std::uint32_t>(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        Put32(b, 6 + 16 * i + 8, static_cast<std::uint32_t>(images[i].size()));
        Put32(b, 6 + 16 * i + 12, static_cast<std::uint32_t>(b.size()));
        b.insert(b.end(), images[i].begin(), images[i].end());
    }
    return b;
}

// The first image of a one-entry icon file.
Bytes FirstImage(const Bytes& icon) {
    const std::ptrdiff_t size = icon[14] | (icon[15] << 8) | (icon[16] << 16);
    const std::ptrdiff_t offset = icon[18] | (icon[19] << 8);
    return Bytes(icon.begin() + offset, icon.begin() + offset + size);
}

TEST(IcoReader, ShowsTheLargestDeepestEntryLikeImageMagick) {
    const char* const names[] = {"multi", "alpha32", "masked1", "masked4", "depths"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QImage image = Decode(ReadDataFile(std::string("ico/") + name + ".ico"));
        EXPECT_EQ(CompareImages(image, LoadReference(std::string("ico/") + name + ".png")), "");
    }
}

TEST(IcoReader, RefusesBrokenIcons) {
    const Bytes masked = ReadDataFile("ico/masked4.ico");
    auto patched = [&](std::size_t at, std::uint32_t value) {
        return test::With32(masked, at, value);
    };
    const std::vector<test::RejectedCase> cases = {
        {"zero bytes", {}, {}, "ico.directory-cut-short"},
        {"directory cut short",
         Bytes(masked.begin(), masked.begin() + 12),
         {},
         "ico.directory-cut-short"},
        {"no entries", Bytes{0, 0, 1, 0, 0, 0}, {}, "ico.no-entries"},
        {"wrong type", Bytes{0, 0, 3, 0, 1, 0}, {}, "ico.type-unknown"},
        {"entry outside the file", patched(18, 100000), {}, "ico.no-usable-entry"},
        {"entry size past the end", patched(14, 100000), {}, "ico.no-usable-entry"},
        {"colour rows cut short",
         Bytes(masked.begin(), masked.begin() + 100),
         {},
         "ico.no-usable-entry"},
        {"bitmap over the pixel cap", patched(22 + 4, 1u << 28), {}, "ico.no-usable-entry"},
        {"neither bitmap nor PNG", Icon({Bytes(64, 'x')}), {}, "ico.no-usable-entry"},
    };
    test::ExpectRejected(Decode, cases, "Icon image is not valid");
}

// Icons made here: the larger PNG entry beats a bitmap entry; a bitmap whose AND mask is cut
// off is shown opaque.
TEST(IcoReader, ReadsPngEntriesAndMissingMasks) {
    const Bytes png = ReadDataFile("ico/alpha32.png");
    const Bytes bitmap = FirstImage(ReadDataFile("ico/masked4.ico"));
    EXPECT_EQ(CompareImages(Decode(Icon({bitmap, png})), LoadReference("ico/alpha32.png")), "");

    // 13 x 7 at 4 bits: 40-byte header, 16 colours, 7 rows of 8 bytes, then the mask.
    const Bytes withoutMask(bitmap.begin(), bitmap.begin() + 40 + 64 + 56);
    const QImage opaque = Decode(Icon({withoutMask}));
    const QImage masked = Decode(Icon({bitmap}));
    ASSERT_EQ(opaque.size(), QSize(13, 7));
    EXPECT_EQ(opaque.pixel(12, 6) | 0xFF000000u, masked.pixel(12, 6) | 0xFF000000u);
    EXPECT_EQ(qAlpha(opaque.pixel(12, 6)), 255);
    EXPECT_EQ(qAlpha(masked.pixel(12, 6)), 0);

    Bytes brokenPng = png;
    brokenPng.resize(40);
    EXPECT_THROW(Decode(Icon({brokenPng})), PictureError);
}

}  // namespace
}  // namespace pw
