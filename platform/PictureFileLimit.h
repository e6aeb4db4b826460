// SPDX-License-Identifier: MIT
#pragma once
// The largest picture file the program takes: no reader accepts a larger one (a picture within
// the pixel cap fits in far fewer bytes in every format), and a download stops as soon as its
// body grows past it, so a hostile or endless body cannot fill the disk.

#include <cstdint>

namespace pw {

inline constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{1} << 31;

}  // namespace pw
