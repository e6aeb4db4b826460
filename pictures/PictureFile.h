// SPDX-License-Identifier: MIT
#pragma once
// Reading a picture file: the reader is chosen by the file name's extension alone, and reads the
// open file in pieces through a byte source.

#include <string>

#include "pictures/kit/PictureReader.h"
#include "platform/ReadOnlyFile.h"

namespace pw {

// The text after the last "." that comes after the last "/", "\" or ":"; empty without one.
std::string PictureExtension(const std::string& path);

// Opens the file and decodes it. Throws PictureError with "Unknown picture file extension
// (.%s)", "Cannot open file "%s". %s", "Cannot read file "%s". %s" (the file failed or shrank
// while it was read), or the reader's own text. With a token, the decode stops with
// DecodeCancelled soon after the token is cancelled.
QImage ReadPictureFile(const std::string& path, QSize fitSize = {},
                       const CancelToken* cancel = nullptr);

// The same for a file opened already (`file` as opened, maybe failed), as if read from `path`.
// Files beside the picture are opened through `folder` when one is given.
QImage ReadOpenPicture(const std::string& path, ReadOnlyFile file, QSize fitSize = {},
                       const CancelToken* cancel = nullptr, const FolderHandle* folder = nullptr);

// The same for bytes already in memory, as if read from `path`.
QImage DecodePicture(const std::string& path, ByteView bytes, QSize fitSize = {},
                     const CancelToken* cancel = nullptr);

// Runs one reader with `cancel` as the thread's current token (see CancelToken.h): the one way a
// decode learns that it is to stop, for the reader and every decode nested in it alike.
QImage RunReader(ReaderFn reader, const PictureInput& input, const CancelToken* cancel);

}  // namespace pw
