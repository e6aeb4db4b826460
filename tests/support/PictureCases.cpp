// SPDX-License-Identifier: MIT
#include "support/PictureCases.h"

#include <gtest/gtest.h>

#include "pictures/PictureFile.h"
#include "pictures/kit/ByteSource.h"
#include "support/ImageCompare.h"
#include "support/MemoryFile.h"

namespace pw::test {

// Through a file, as the loader reads one: in pieces, at the offsets the reader asks for.
QImage DecodeWith(ReaderFn reader, const Bytes& bytes, std::string_view name, QSize fit) {
    ReadOnlyFile file = MemoryFile(bytes);
    if (!file.valid()) throw std::runtime_error("no file in memory for the test");
    FileSource source(std::move(file));
    return reader(PictureInput{&source, name, fit});
}

std::string ErrorWith(ReaderFn reader, const Bytes& bytes, std::string_view name) {
    return DecodeError([&] { DecodeWith(reader, bytes, name); });
}

QImage DecodeFile(const std::string& name, const Bytes& bytes, QSize fit) {
    return ReadOpenPicture(name, MemoryFile(bytes), fit);
}

void ExpectMatchesReferences(const Decoder& decode, const std::vector<ReferenceCase>& cases) {
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.file);
        const QImage image = decode(ReadDataFile(c.file));
        EXPECT_EQ(CompareImages(image, LoadReference(c.reference)), "");
    }
}

void ExpectRejected(const Decoder& decode, const std::vector<RejectedCase>& cases,
                    const std::string& message) {
    for (const RejectedCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            decode(c.bytes);
            ADD_FAILURE() << "no error";
        } catch (const PictureError& e) {
            EXPECT_EQ(c.message.empty() ? message : c.message, e.what());
            // Many checks share one text; only the reason shows which of them refused the file.
            EXPECT_FALSE(c.reason.empty()) << "the case names no reason";
            EXPECT_EQ(c.reason, e.reason());
        }
    }
}

}  // namespace pw::test
