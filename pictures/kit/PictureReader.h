// SPDX-License-Identifier: MIT
#pragma once
// The one interface every picture reader follows: a byte source over the file in, a QImage out,
// or a PictureError whose what() is the text the user sees.

#include <QImage>
#include <QSize>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pictures/kit/CancelToken.h"
#include "platform/FolderHandle.h"

namespace pw {

// A file the reader refuses. what() is the user's text, exactly as the program words it; reason()
// names the check that fired (a short literal such as "gif.lzw-code-past-table"), for tests and
// anyone debugging a refusal, and is never shown. Many checks share one text, so only the reason
// tells them apart.
class PictureError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    PictureError(const std::string& text, const char* reason)
        : std::runtime_error(text), reason_(reason) {}
    const char* reason() const noexcept { return reason_; }

  private:
    const char* reason_ = "";  // a string literal: copying the error never allocates for it
};

using ByteView = std::span<const std::uint8_t>;

class ByteSource;  // pictures/kit/ByteSource.h

struct PictureInput {
    ByteSource* source;     // the file, read in the pieces a reader asks for (never null)
    std::string_view path;  // the file's path, for readers that need a sibling file
    QSize fitSize;          // the box's size in device pixels; a reader may decode at a reduced
                            // scale as long as the result is not smaller than this; empty means
                            // full size
    // The held folder the picture lives in, under the last part of `path` as its name: files
    // beside the picture are opened through it, never by path. Without one, by path.
    const FolderHandle* folder = nullptr;
};

using ReaderFn = QImage (*)(const PictureInput&);

// One cap for every reader, checked before any pixel memory is allocated.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

// Throws PictureError(error, reason) when the size is empty or larger than the cap. `reason`
// names the check at the call (say "tga.size-out-of-range"): the cap is one check of many.
inline void CheckPictureSize(std::uint64_t width, std::uint64_t height, const std::string& error,
                             const char* reason = "") {
    if (width == 0 || height == 0 || width > kMaxPixels || height > kMaxPixels ||
        width * height > kMaxPixels) {
        throw PictureError(error, reason);
    }
}

// Allocates the result image after the size check, and fails cleanly when memory runs out; both
// refusals give `reason`.
inline QImage NewPicture(std::uint64_t width, std::uint64_t height, QImage::Format format,
                         const std::string& error, const char* reason = "") {
    CheckPictureSize(width, height, error, reason);
    QImage image(static_cast<int>(width), static_cast<int>(height), format);
    if (image.isNull()) throw PictureError(error, reason);
    return image;
}

}  // namespace pw
