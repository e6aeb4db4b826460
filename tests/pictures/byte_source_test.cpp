// SPDX-License-Identifier: MIT
// The byte source the readers read files through: reads at and across the edges of its cached
// pieces, reads past the end, and a file that shrinks while it is read (a clear error, never a
// crash); and the readers give the same pictures through it as from memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <string>

#include "pictures/PictureFile.h"
#include "pictures/Readers.h"
#include "pictures/kit/ByteSource.h"
#include "pictures/kit/SourceWindow.h"
#include "support/ImageCompare.h"
#include "support/MemoryFile.h"
#include "support/PictureCases.h"

namespace pw {
namespace {

constexpr std::size_t kPiece = FileSource::kPieceBytes;

std::vector<std::uint8_t> Counting(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

TEST(ByteSource, ReadsAtAndAcrossPieceEdges) {
    const std::size_t size = 5 * kPiece + 123;  // more pieces than are cached, the last short
    const std::vector<std::uint8_t> bytes = Counting(size);
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::size_t count;
    };
    const Case cases[] = {
        {"first byte", 0, 1},
        {"within a piece", 100, 1000},
        {"last byte of a piece", kPiece - 1, 1},
        {"first byte of the next", kPiece, 1},
        {"across one edge", kPiece - 10, 20},
        {"across two edges", kPiece - 10, kPiece + 20},
        {"a whole piece at its start", 2 * kPiece, kPiece},
        {"more than a piece, unaligned", 3 * kPiece - 5, 2 * kPiece + 7},
        {"into the short last piece", 5 * kPiece - 3, 50},
        {"the last byte", size - 1, 1},
        {"back to the start after others", 7, 300},
        {"all of it", 0, size},
    };
    MemorySource memory(ByteView(bytes.data(), bytes.size()));
    FileSource file(test::MemoryFile(bytes));
    ASSERT_EQ(file.size(), size);
    for (ByteSource* source :
         {static_cast<ByteSource*>(&memory), static_cast<ByteSource*>(&file)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<std::uint8_t> out(c.count, 0xEE);
            ASSERT_EQ(source->read(c.offset, out.data(), c.count), c.count);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + c.offset));
        }
        EXPECT_FALSE(source->failed());
    }
}

TEST(ByteSource, ReadsPastTheEndGiveWhatIsThere) {
    const std::vector<std::uint8_t> bytes = Counting(kPiece + 10);
    FileSource file(test::MemoryFile(bytes));
    std::vector<std::uint8_t> out(100);
    EXPECT_EQ(file.read(bytes.size() - 4, out.data(), out.size()), 4u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4, bytes.end() - 4));
    EXPECT_EQ(file.read(bytes.size(), out.data(), out.size()), 0u);
    EXPECT_EQ(file.read(std::uint64_t{1} << 62, out.data(), out.size()), 0u);
    EXPECT_EQ(file.read(0, out.data(), 0), 0u);
    EXPECT_FALSE(file.failed());  // the end of the file is no failure

    SliceSource slice(file, 10, 20);
    EXPECT_EQ(slice.size(), 20u);
    EXPECT_EQ(slice.read(15, out.data(), out.size()), 5u);
    EXPECT_EQ(out[0], bytes[25]);
    SliceSource beyond(file, bytes.size() + 5, 20);
    EXPECT_EQ(beyond.size(), 0u);
    EXPECT_EQ(beyond.read(0, out.data(), 1), 0u);

    EXPECT_THROW(ReadRange(file, bytes.size() - 2, 3, "short"), PictureError);
    try {
        ReadRange(file, bytes.size() - 2, 3, "short", "test.range-past-end");
        ADD_FAILURE() << "read past the end";
    } catch (const PictureError& e) {
        EXPECT_STREQ(e.reason(), "test.range-past-end");
    }
}

TEST(ByteSource, FileThatShrinksWhileReadFailsClearly) {
    const std::vector<std::uint8_t> bytes = Counting(3 * kPiece);
    const int fd = test::NewMemoryFile(bytes);
    ASSERT_GE(fd, 0);
    const int kept = ::dup(fd);
    FileSource file(ReadOnlyFile::Adopt(fd));
    ASSERT_EQ(::ftruncate(kept, kPiece + 5), 0);
    std::vector<std::uint8_t> out(2 * kPiece);
    EXPECT_EQ(file.read(0, out.data(), 10), 10u);
    EXPECT_FALSE(file.failed());
    for (std::size_t count : {std::size_t{100}, 2 * kPiece}) {
        EXPECT_EQ(file.read(kPiece, out.data(), count), 5u);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 5, bytes.begin() + kPiece));
    }
    EXPECT_EQ(file.read(2 * kPiece + 1, out.data(), 10), 0u);
    EXPECT_TRUE(file.failed());
    EXPECT_EQ(file.failure(), "It became shorter while it was read");
    ::close(kept);
}

// Every reader family, its file cut to half after it was opened: the loader reports the file,
// whatever the reader made of the missing bytes.
TEST(ByteSource, ReadersReportAFileThatShrankUnderThem) {
    const char* files[] = {"png/rgb8.png",     "jpeg/baseline.jpg", "gif/global.gif",
                           "tiff/rgb_lzw.tif", "bmp/rgb24.bmp",     "psd/rgb8_rle.psd",
                           "pnm/rgb.ppm",      "pcx/rgb24.pcx",     "ico/multi.ico"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> bytes = test::ReadDataFile(name);
        const int fd = test::NewMemoryFile(bytes);
        ASSERT_GE(fd, 0);
        const int kept = ::dup(fd);
        ReadOnlyFile file = ReadOnlyFile::Adopt(fd);
        ASSERT_EQ(::ftruncate(kept, static_cast<off_t>(bytes.size() / 2)), 0);
        const std::string path = std::string("/cache/") + name;
        try {
            ReadOpenPicture(path, std::move(file));
            ADD_FAILURE() << "read";
        } catch (const PictureError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot read file \"" + path + "\". It became shorter while it was read");
            EXPECT_STREQ(e.reason(), "file.read-failed");
        }
        ::close(kept);
    }
}

TEST(ByteSource, WindowWalksForwardAndGrowsForLongRows) {
    const std::vector<std::uint8_t> bytes = Counting(3 * SourceWindow::kWindowBytes + 17);
    FileSource file(test::MemoryFile(bytes));
    SourceWindow window(file, 3);
    EXPECT_EQ(window.size(), bytes.size() - 3);
    for (std::size_t pos = 0; pos + 1000 < window.size(); pos += 999) {
        const std::uint8_t* p = window.at(pos, 1000);
        ASSERT_TRUE(std::equal(p, p + 1000, bytes.begin() + 3 + pos)) << pos;
    }
    const std::size_t longRow = SourceWindow::kWindowBytes + 500;
    const std::uint8_t* p = window.at(10, longRow);
    EXPECT_TRUE(std::equal(p, p + longRow, bytes.begin() + 13));
    EXPECT_EQ(window[window.size() - 1], bytes.back());
}

// Pictures of many pieces decode through the file source as they do from memory.
TEST(ByteSource, LargePicturesDecodeAsFromMemory) {
    QImage picture(1200, 800, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb((x * 255) / 1200, (y * 255) / 800, ((x * 31) ^ (y * 17)) & 0xFF);
    }
    for (const char* format : {"bmp", "png", "ppm"}) {
        SCOPED_TRACE(format);
        QByteArray encoded;
        QBuffer buffer(&encoded);
        ASSERT_TRUE(picture.save(&buffer, format));
        const std::vector<std::uint8_t> bytes(encoded.begin(), encoded.end());
        const std::string name = std::string("large.") + format;
        for (const QSize fit : {QSize(), QSize(200, 150)}) {
            const QImage fromFile = test::DecodeFile(name, bytes, fit);
            const QImage fromMemory =
                DecodePicture(name, ByteView(bytes.data(), bytes.size()), fit);
            EXPECT_EQ(test::CompareImages(fromFile, fromMemory), "");
            if (fit.isEmpty()) {
                EXPECT_EQ(
                    test::CompareImages(fromFile.convertToFormat(QImage::Format_RGB32), picture),
                    "");
            }
        }
    }
}

}  // namespace
}  // namespace pw
