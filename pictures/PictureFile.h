// SPDX-License-Identifier: MIT
#pragma once
// Reading a picture file: the reader is chosen by the file name's extension alone, and reads the
// open file in pieces through a byte source.

#include <string>

#include "pictures/PictureReader.h"
#include "platform/ReadOnlyFile.h"

namespace pw {

// The text after the last "." that comes after the last "/", "\" or ":"; empty without one.
std::string PictureExtension(const std::string& path);

// Opens the file and decodes it. Throws PictureError with "Unknown picture file extension
// (.%s)", "Cannot open file "%s". %s", "Cannot read file "%s". %s" (the file failed or shrank
// while it was read), or the reader's own text.
QImage ReadPictureFile(const std::string& path, QSize fitSize = {});

// The same for a file opened already (`file` as opened, maybe failed), as if read from `path`.
QImage ReadOpenPicture(const std::string& path, ReadOnlyFile file, QSize fitSize = {});

// The same for bytes already in memory, as if read from `path`.
QImage DecodePicture(const std::string& path, ByteView bytes, QSize fitSize = {});

}  // namespace pw
