// SPDX-License-Identifier: MIT
#pragma once
// The readers of Windows metafiles and enhanced metafiles.

#include "pictures/kit/PictureReader.h"

namespace pw {

QImage ReadWmf(const PictureInput& in);  // wmf
QImage ReadEmf(const PictureInput& in);  // emf

}  // namespace pw
