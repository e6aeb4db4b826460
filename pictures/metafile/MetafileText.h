// SPDX-License-Identifier: MIT
#pragma once
// 8-bit text of metafile text records, decoded by the character set of the selected font.

#include <QString>
#include <cstdint>

#include "pictures/kit/PictureReader.h"

namespace pw {

QString DecodeMetafileText(ByteView bytes, std::uint8_t charset);

}  // namespace pw
