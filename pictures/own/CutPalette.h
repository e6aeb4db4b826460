// SPDX-License-Identifier: MIT
#pragma once
// The palette of a Dr. Halo picture: a separate ".pal" file beside it.

#include <QList>
#include <QRgb>
#include <optional>
#include <string>

#include "pictures/kit/PictureReader.h"

namespace pw {

// Parses the bytes of a Dr. Halo palette file; empty when they are not one.
std::optional<QList<QRgb>> ParseHaloPalette(ByteView bytes);

// The palette beside the picture at `picturePath`: the name with its extension replaced by
// ".pal", then by ".PAL"; empty when neither exists or holds a valid palette. With the picture's
// held folder, the palette is opened through it (by the last part of the name alone).
std::optional<QList<QRgb>> LoadHaloPalette(const std::string& picturePath,
                                           const FolderHandle* folder = nullptr);

}  // namespace pw
