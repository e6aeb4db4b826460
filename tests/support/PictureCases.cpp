// SPDX-License-Identifier: MIT
#include "support/PictureCases.h"

#include <gtest/gtest.h>

#include "pictures/PictureFile.h"
#include "support/ImageCompare.h"

namespace pw::test {

QImage DecodeWith(ReaderFn reader, const Bytes& bytes, std::string_view name, QSize fit) {
    return reader(PictureInput{ByteView(bytes.data(), bytes.size()), name, fit});
}

std::string ErrorWith(ReaderFn reader, const Bytes& bytes, std::string_view name) {
    return DecodeError([&] { DecodeWith(reader, bytes, name); });
}

QImage DecodeFile(const std::string& name, const Bytes& bytes, QSize fit) {
    return DecodePicture(name, ByteView(bytes.data(), bytes.size()), fit);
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
        }
    }
}

}  // namespace pw::test
