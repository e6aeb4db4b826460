// SPDX-License-Identifier: MIT
#pragma once
// Shared by the picture tests: a picture decoded for a small box must be the full decode
// reduced by the same area filter, at the reduced size, for every reader that writes its own
// rows.

#include <gtest/gtest.h>

#include <QImage>
#include <QSize>
#include <span>
#include <string>
#include <vector>

#include "pictures/PictureFile.h"
#include "pictures/kit/RowReducer.h"
#include "support/ImageCompare.h"

namespace pw::test {

// Empty when decoding `bytes` (as the file `path`) for `box` reduces the picture and gives the
// full decode reduced, each channel within 1 (compared premultiplied, as the box draws it).
inline std::string CompareReducedDecode(const std::string& path, ByteView bytes, QSize box) {
    const QImage full = DecodePicture(path, bytes);
    const QImage reduced = DecodePicture(path, bytes, box);
    const QSize expected = ReducedSize(full.width(), full.height(), box);
    if (expected == full.size()) return "the full picture is not larger than twice the box";
    if (reduced.size() != expected) {
        return "reduced to " + std::to_string(reduced.width()) + "x" +
               std::to_string(reduced.height()) + ", expected " + std::to_string(expected.width()) +
               "x" + std::to_string(expected.height());
    }
    auto premultiplied = [](const QImage& image) {
        QImage bytes = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        bytes.reinterpretAsFormat(QImage::Format_ARGB32);
        return bytes;
    };
    return CompareImages(premultiplied(reduced), premultiplied(ReduceToFit(full, box)), 1);
}

// Each fixture of tests/data decoded for a tiny box, and for `oneSide`, a box that reduces only
// one dimension, against its full decode reduced.
inline void ExpectReducedDecodesMatch(std::span<const char* const> fixtures, QSize oneSide) {
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const std::vector<std::uint8_t> bytes = ReadDataFile(fixture);
        EXPECT_EQ(CompareReducedDecode(fixture, bytes, QSize(3, 2)), "");
        EXPECT_EQ(CompareReducedDecode(fixture, bytes, oneSide), "");
    }
}

}  // namespace pw::test
