// SPDX-License-Identifier: MIT
#include "pictures/PictureFile.h"

#include <cerrno>
#include <cstring>

#include "pictures/ByteSource.h"
#include "pictures/FormatList.h"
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

[[noreturn]] void CannotOpen(const std::string& path, const std::string& reason) {
    throw PictureError("Cannot open file \"" + path + "\". " + reason);
}

ReaderFn ReaderFor(const std::string& path) {
    const std::string extension = PictureExtension(path);
    ReaderFn reader = FindReader(extension);
    if (!reader) throw PictureError("Unknown picture file extension (." + extension + ")");
    return reader;
}

// A source that failed under the reader (the file shrank, a read failed) is reported as such,
// whatever the reader made of the missing bytes.
QImage Decode(ReaderFn reader, const std::string& path, ByteSource& source, QSize fitSize) {
    auto cannotRead = [&] {
        throw PictureError("Cannot read file \"" + path + "\". " + source.failure());
    };
    QImage picture;
    try {
        picture = reader(PictureInput{&source, path, fitSize});
    } catch (const PictureError&) {
        if (source.failed()) cannotRead();
        throw;
    }
    if (source.failed()) cannotRead();
    return picture;
}

}  // namespace

QImage DecodePicture(const std::string& path, ByteView bytes, QSize fitSize) {
    ReaderFn reader = ReaderFor(path);
    MemorySource source(bytes);
    return Decode(reader, path, source, fitSize);
}

QImage ReadOpenPicture(const std::string& path, ReadOnlyFile file, QSize fitSize) {
    ReaderFn reader = ReaderFor(path);
    if (!file.valid()) {
        if (file.error() == kNotRegularFile) CannotOpen(path, "It is not a regular file");
        CannotOpen(path, std::strerror(file.error()));
    }
    if (file.size() > kMaxPictureFileBytes) CannotOpen(path, std::strerror(EFBIG));
    FileSource source(std::move(file));
    return Decode(reader, path, source, fitSize);
}

QImage ReadPictureFile(const std::string& path, QSize fitSize) {
    (void)ReaderFor(path);  // an unknown extension is reported before the file is opened
    return ReadOpenPicture(path, ReadOnlyFile::Open(path), fitSize);
}

}  // namespace pw
