// SPDX-License-Identifier: MIT
#pragma once
// The picture format list: lower-case extension (without its dot) to reader.

#include <string_view>
#include <vector>

#include "pictures/kit/PictureReader.h"

namespace pw {

struct PictureFormat {
    std::string_view extension;
    ReaderFn reader;
};

// Looks the extension up without regard to ASCII letter case; nullptr when no reader claims it.
ReaderFn FindReader(std::string_view extension);

// Every registered format, in registration order.
const std::vector<PictureFormat>& PictureFormats();

}  // namespace pw
