// SPDX-License-Identifier: MIT
#pragma once
// The picture tests' common steps: decoding bytes with one reader, and the two tables every
// reader's test has, files that must look like their references and files that must be refused.

#include <QImage>
#include <QSize>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/kit/PictureReader.h"
#include "support/ByteWriter.h"

namespace pw::test {

using Decoder = std::function<QImage(const Bytes&)>;

// `bytes` decoded by `reader` as a file called `name`, for a box of `fit` (empty: full size),
// read through the loader's file source.
QImage DecodeWith(ReaderFn reader, const Bytes& bytes, std::string_view name = "x", QSize fit = {});

// `bytes` decoded through the picture loader as a file called `name`, whose extension picks
// the reader.
QImage DecodeFile(const std::string& name, const Bytes& bytes, QSize fit = {});

// The PictureError message `reader` throws for `bytes`, or "no error" when it decodes them.
std::string ErrorWith(ReaderFn reader, const Bytes& bytes, std::string_view name = "x");

// A file under tests/data/ and the reference picture it must decode to.
struct ReferenceCase {
    const char* file;
    const char* reference;
};
void ExpectMatchesReferences(const Decoder& decode, const std::vector<ReferenceCase>& cases);

// A file that must be refused, with the PictureError message it must give (empty: the test's
// common message) and the reason, the check that must refuse it (every case names one).
struct RejectedCase {
    const char* name;
    Bytes bytes;
    std::string message = {};
    std::string reason = {};
};
void ExpectRejected(const Decoder& decode, const std::vector<RejectedCase>& cases,
                    const std::string& message = {});

}  // namespace pw::test
