// SPDX-License-Identifier: MIT
#include "pictures/PictureFile.h"

#include <cerrno>
#include <system_error>

#include "pictures/FormatList.h"
#include "pictures/kit/ByteSource.h"
#include "platform/FileRead.h"
#include "platform/PictureFileLimit.h"

namespace pw {

std::string PictureExtension(const std::string& path) {
    const std::size_t sep = path.find_last_of("/\\:");
    const std::size_t start = sep == std::string::npos ? 0 : sep + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < start) return {};
    return path.substr(dot + 1);
}

namespace {

// `why` is the user's text after the path; `reason` names the check.
[[noreturn]] void CannotOpen(const std::string& path, const std::string& why, const char* reason) {
    throw PictureError("Cannot open file \"" + path + "\". " + why, reason);
}
[[noreturn]] void CannotOpen(const std::string& path, int error, const char* reason) {
    // Not strerror: files are opened on the decoding thread too.
    CannotOpen(path, std::generic_category().message(error), reason);
}

ReaderFn ReaderFor(const std::string& path) {
    const std::string extension = PictureExtension(path);
    ReaderFn reader = FindReader(extension);
    if (!reader) {
        throw PictureError("Unknown picture file extension (." + extension + ")",
                           "file.extension-unknown");
    }
    return reader;
}

// A source that failed under the reader (the file shrank, a read failed) is reported as such,
// whatever the reader made of the missing bytes.
QImage Decode(ReaderFn reader, const PictureInput& input) {
    const ByteSource& source = *input.source;
    auto cannotRead = [&] {
        throw PictureError(
            "Cannot read file \"" + std::string(input.path) + "\". " + source.failure(),
            "file.read-failed");
    };
    QImage picture;
    try {
        picture = reader(input);
    } catch (const PictureError&) {
        if (source.failed()) cannotRead();
        throw;
    }
    if (source.failed()) cannotRead();
    return picture;
}

}  // namespace

QImage DecodePicture(const std::string& path, ByteView bytes, QSize fitSize,
                     const CancelToken* cancel) {
    ReaderFn reader = ReaderFor(path);
    MemorySource source(bytes);
    PictureInput input{&source, path, fitSize};
    return RunReader(reader, input, cancel);
}

QImage RunReader(ReaderFn reader, const PictureInput& input, const CancelToken* cancel) {
    const CancelScope scope(cancel);
    CheckDecodeCancel();
    QImage picture = Decode(reader, input);
    // A reader whose last stretch was not watched still shows nothing once cancelled.
    CheckDecodeCancel();
    return picture;
}

QImage ReadOpenPicture(const std::string& path, ReadOnlyFile file, QSize fitSize,
                       const CancelToken* cancel, const FolderHandle* folder) {
    ReaderFn reader = ReaderFor(path);
    if (!file.valid()) {
        if (file.error() == kNotRegularFile) {
            CannotOpen(path, "It is not a regular file", "file.not-regular");
        }
        CannotOpen(path, file.error(), "file.open-failed");
    }
    if (file.size() > kMaxPictureFileBytes) CannotOpen(path, EFBIG, "file.too-large");
    FileSource source(std::move(file));
    PictureInput input{&source, path, fitSize};
    input.folder = folder;
    return RunReader(reader, input, cancel);
}

QImage ReadPictureFile(const std::string& path, QSize fitSize, const CancelToken* cancel) {
    (void)ReaderFor(path);  // an unknown extension is reported before the file is opened
    return ReadOpenPicture(path, ReadOnlyFile::Open(path), fitSize, cancel);
}

}  // namespace pw
