// The GIF reader against ImageMagick's first frame, coalesced on the logical screen (with
// fully transparent pixels written as 0, as the reader writes them).
#include <gtest/gtest.h>

#include <algorithm>

#include "pictures/Readers.h"
#include "support/ImageCompare.h"

namespace pw {
namespace {

using test::CompareImages;
using test::LoadReference;
using test::ReadDataFile;

QImage Read(const std::vector<std::uint8_t>& bytes) {
    return ReadGif(PictureInput{bytes, "x.gif", {}});
}

std::string ErrorOf(const std::vector<std::uint8_t>& bytes) {
    return test::DecodeError([&] { Read(bytes); });
}

TEST(GifReader, ReadsTheFirstFrame) {
    const char* const names[] = {
        "global",  // the file's palette only
        "interlaced",
        "transparent",  // a graphics control extension with a transparent index
        "animated",     // the second frame is not shown
        // Built with gifbuild from the .txt beside it: an interlaced 8 x 6 frame with its own
        // palette and a transparent index, at (3, 2) on a 16 x 12 screen; then a second frame.
        "offset_local_interlaced",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string base = std::string("gif/") + name;
        EXPECT_EQ(
            CompareImages(Read(ReadDataFile(base + ".gif")), LoadReference(base + ".ref.png")), "");
    }
}

// global.gif: a 13 x 11 frame at (0, 0), descriptor "2C 0000 0000 0D00 0B00".
std::vector<std::uint8_t> WithFrame(std::vector<std::uint8_t> bytes, int left, int width,
                                    int height) {
    const std::uint8_t descriptor[] = {0x2C, 0, 0, 0, 0, 13, 0, 11, 0};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(descriptor), std::end(descriptor));
    EXPECT_NE(at, bytes.end());
    const std::uint8_t fields[] = {static_cast<std::uint8_t>(left),
                                   static_cast<std::uint8_t>(left >> 8),
                                   0,
                                   0,
                                   static_cast<std::uint8_t>(width),
                                   static_cast<std::uint8_t>(width >> 8),
                                   static_cast<std::uint8_t>(height),
                                   static_cast<std::uint8_t>(height >> 8)};
    std::copy(std::begin(fields), std::end(fields), at + 1);
    return bytes;
}

TEST(GifReader, BrokenFilesGiveTheirErrors) {
    const std::vector<std::uint8_t> good = ReadDataFile("gif/global.gif");
    std::vector<std::uint8_t> hugeScreen = good;
    hugeScreen[6] = hugeScreen[7] = hugeScreen[8] = hugeScreen[9] = 0xFF;  // 65535 x 65535
    const std::vector<std::uint8_t> noImage = {'G', 'I', 'F', '8', '9', 'a', 1,
                                               0,   1,   0,   0,   0,   0,   0x3B};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    const Case cases[] = {
        {"zero bytes", {}, "GIF image is not valid"},
        {"not a GIF",
         {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0, 0},
         "GIF image is not valid"},
        {"cut in the screen descriptor",
         {good.begin(), good.begin() + 9},
         "GIF image is not valid"},
        {"no image before the trailer", noImage, "GIF image is not valid"},
        {"cut in the image data", {good.begin(), good.end() - 60}, "GIF image is not valid"},
        {"more lines than data", WithFrame(good, 0, 13, 400), "GIF image is not valid"},
        {"frame width 0", WithFrame(good, 0, 0, 11), "GIF image is not valid"},
        {"screen over the pixel cap", hugeScreen, "GIF image is too large"},
        {"frame far outside the screen", WithFrame(good, 65535, 9000, 11),
         "GIF image is not valid"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.bytes), c.message) << c.name;
}

}  // namespace
}  // namespace pw
