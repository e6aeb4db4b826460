// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "pictures/Readers.h"
#include "support/ImageCompare.h"
#include "support/PictureCases.h"

namespace pw {
namespace {

using test::Bytes;
using test::Pixels;

QImage Decode(const Bytes& bytes) { return test::DecodeWith(ReadSgi, bytes, "x.sgi"); }

// Pictures written by ImageMagick and netpbm; see tests/data/sgi/README.txt.
TEST(SgiReader, ReadsPicturesWrittenByOtherPrograms) {
    const std::vector<test::ReferenceCase> cases = {
        {"sgi/rgb.sgi", "sgi/src.png"},                  // verbatim, 3 channels
        {"sgi/rgb_rle.sgi", "sgi/src.png"},              // RLE
        {"sgi/rgba_rle.rgba", "sgi/srca.png"},           // RLE, 4 channels
        {"sgi/grey.bw", "sgi/grey.png"},                 // verbatim, 1 channel
        {"sgi/grey_rle.bw", "sgi/grey.png"},             // RLE, 1 channel
        {"sgi/rgba16.sgi", "sgi/src16_ref.png"},         // 2 bytes per channel, verbatim
        {"sgi/rgb16_rle.sgi", "sgi/src16_rgb_ref.png"},  // 2 bytes per channel, RLE
    };
    test::ExpectMatchesReferences(Decode, cases);
}

struct Header {
    int storage = 0;
    int bpc = 1;
    int dimension = 3;
    int width = 2, height = 2, channels = 1;
    int colourMap = 0;
};

Bytes Sgi(const Header& h, const Bytes& data) {
    Bytes b(512, 0);
    test::PutBe16(b, 0, 474);
    b[2] = std::uint8_t(h.storage);
    b[3] = std::uint8_t(h.bpc);
    test::PutBe16(b, 4, h.dimension);
    test::PutBe16(b, 6, h.width);
    test::PutBe16(b, 8, h.height);
    test::PutBe16(b, 10, h.channels);
    test::PutBe32(b, 104, h.colourMap);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// An RLE file: the offset table (one entry a row, channel by channel), a length table of
// zeros (which the reader does not need), then `data`; `offsets` count from data's start.
Bytes SgiRle(Header h, const std::vector<std::uint32_t>& offsets, const Bytes& data) {
    h.storage = 1;
    const std::size_t start = 512 + 8 * offsets.size();
    Bytes tables(8 * offsets.size(), 0);
    for (std::size_t i = 0; i < offsets.size(); ++i)
        test::PutBe32(tables, 4 * i, std::uint32_t(start + offsets[i]));
    tables.insert(tables.end(), data.begin(), data.end());
    return Sgi(h, tables);
}

// Variants no tool at hand writes, built byte by byte; rows are stored bottom-up.
TEST(SgiReader, ReadsHandBuiltVariants) {
    struct Case {
        const char* name;
        Bytes file;
        std::vector<QRgb> expected;  // top row first
    };
    const Case cases[] = {
        {"grey and alpha",
         Sgi({.channels = 2}, {1, 2, 3, 4, 0x10, 0x20, 0x30, 0x40}),
         {0x30030303, 0x40040404, 0x10010101, 0x20020202}},
        {"channels past the fourth are not shown",
         Sgi({.width = 1, .height = 1, .channels = 5}, {1, 2, 3, 0x80, 9}),
         {0x80010203}},
        {"one dimension: a single row",
         Sgi({.dimension = 1, .width = 3, .height = 9}, {1, 2, 3}),
         {0xff010101, 0xff020202, 0xff030303}},
        {"RLE rows sharing their data, a copy then a repeat",
         SgiRle({.width = 3}, {0, 0}, {0x81, 5, 0x02, 6, 0x00}),
         {0xff050505, 0xff060606, 0xff060606, 0xff050505, 0xff060606, 0xff060606}},
        {"RLE with 16-bit values and controls",
         SgiRle({.bpc = 2, .width = 2, .height = 1}, {0},
                {0x00, 0x81, 0x80, 0x7f, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00}),
         {0xff808080, 0xff010101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pixels(Decode(c.file)), c.expected);
    }
}

TEST(SgiReader, RejectsBrokenFiles) {
    const Bytes good = Sgi({}, {1, 2, 3, 4});
    Bytes notSgi = good;
    notSgi[1] = 0xdb;
    const std::vector<test::RejectedCase> cases = {
        {"empty", {}, {}, "sgi.truncated"},
        {"header cut short", Bytes(good.begin(), good.begin() + 200), {}, "sgi.truncated"},
        {"not an SGI file", notSgi, {}, "sgi.magic-unknown"},
        {"unknown storage", Sgi({.storage = 2}, {1, 2, 3, 4}), {}, "sgi.storage-unknown"},
        {"3 bytes per channel", Sgi({.bpc = 3}, Bytes(12, 1)), {}, "sgi.sample-size-unsupported"},
        {"dithered colour map",
         Sgi({.colourMap = 1}, {1, 2, 3, 4}),
         {},
         "sgi.colour-map-unsupported"},
        {"dimension 4", Sgi({.dimension = 4}, {1, 2, 3, 4}), {}, "sgi.dimension-unknown"},
        {"no channels", Sgi({.channels = 0}, {1, 2, 3, 4}), {}, "sgi.no-channels"},
        {"zero width", Sgi({.width = 0}, {1, 2, 3, 4}), {}, "sgi.size-out-of-range"},
        {"over the pixel cap",
         Sgi({.dimension = 2, .width = 65535, .height = 65535}, Bytes(64)),
         {},
         "sgi.size-out-of-range"},
        {"verbatim data cut short", Sgi({}, {1, 2, 3}), {}, "sgi.raster-too-short"},
        {"offset table cut short", Sgi({.storage = 1}, Bytes(7, 0)), {}, "sgi.truncated"},
        {"row offset past the end",
         SgiRle({.width = 1, .height = 1}, {50}, {0x01, 7, 0}),
         {},
         "sgi.row-offset-past-end"},
        {"run longer than the row",
         SgiRle({.width = 1, .height = 1}, {0}, {0x02, 7, 0}),
         {},
         "sgi.run-past-row"},
        {"copy longer than the row",
         SgiRle({.width = 1, .height = 1}, {0}, {0x82, 7, 7, 0}),
         {},
         "sgi.run-past-row"},
        {"row ends short",
         SgiRle({.width = 2, .height = 1}, {0}, {0x01, 7, 0}),
         {},
         "sgi.row-short"},
        {"row's next control runs off the file",
         SgiRle({.width = 2, .height = 1}, {0}, {0x01, 7}),
         {},
         "sgi.row-control-truncated"},
        {"row runs off the file",
         SgiRle({.width = 2, .height = 1}, {0}, {0x82, 7}),
         {},
         "sgi.row-values-truncated"},
        {"16-bit row runs off the file",
         SgiRle({.bpc = 2, .width = 1, .height = 1}, {0}, {0x00, 0x01, 0x00}),
         {},
         "sgi.row-values-truncated"},
    };
    test::ExpectRejected(Decode, cases, "SGI image is not valid");
}

}  // namespace
}  // namespace pw
