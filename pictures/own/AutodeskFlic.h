// SPDX-License-Identifier: MIT
#pragma once
// Animator Pro saves a cel as a one-frame flic (FLC, or the older FLI): the first frame is the
// picture.

#include <QImage>

#include "pictures/kit/PictureReader.h"

namespace pw {

// True when the bytes start with a flic header (0xAF11 or 0xAF12 at offset 4).
bool IsFlic(ByteView bytes);

// The first frame of a flic, as an 8-bit palette picture, reduced when it is much larger than
// `fitSize`. Throws PictureError(error) with a reason "flic.<check>".
QImage ReadFlicFirstFrame(ByteView bytes, const std::string& error, QSize fitSize = {});

}  // namespace pw
