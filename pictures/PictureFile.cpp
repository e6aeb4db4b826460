// SPDX-License-Identifier: MIT
#include "pictures/PictureFile.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include "pictures/FormatList.h"
#include "platform/FileRead.h"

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
[[noreturn]] void CannotOpen(const std::string& path, int error) {
    // Not strerror: files are opened on the decoding thread too.
    CannotOpen(path, std::generic_category().message(error));
}

// Files larger than this cannot hold a picture within the pixel cap any reader accepts.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 31;

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    FileBytes file = ReadRegularFile(path, kMaxFileBytes);
    if (file.error == kNotRegularFile) CannotOpen(path, "It is not a regular file");
    if (file.error != 0) CannotOpen(path, file.error);
    return std::move(file.bytes);
}

ReaderFn ReaderFor(const std::string& path) {
    const std::string extension = PictureExtension(path);
    ReaderFn reader = FindReader(extension);
    if (!reader) throw PictureError("Unknown picture file extension (." + extension + ")");
    return reader;
}

}  // namespace

QImage DecodePicture(const std::string& path, ByteView bytes, QSize fitSize,
                     const CancelToken* cancel) {
    ReaderFn reader = ReaderFor(path);
    PictureInput input{bytes, path, fitSize};
    input.cancel = cancel;
    return RunReader(reader, input);
}

QImage RunReader(ReaderFn reader, const PictureInput& input) {
    const CancelScope scope(input.cancel);
    CheckDecodeCancel();
    QImage picture = reader(input);
    // A reader whose last stretch was not watched still shows nothing once cancelled.
    CheckDecodeCancel();
    return picture;
}

QImage ReadPictureFile(const std::string& path, QSize fitSize, const CancelToken* cancel) {
    ReaderFn reader = ReaderFor(path);
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    PictureInput input{bytes, path, fitSize};
    input.cancel = cancel;
    return RunReader(reader, input);
}

}  // namespace pw
