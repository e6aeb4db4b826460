// SPDX-License-Identifier: MIT
#pragma once
// The kit's bounded reads and size checks throw the reader's text without a reason: Named names
// such a refusal at its call after the check the call stands for.

#include "pictures/kit/PictureReader.h"

namespace pw {

template <typename Step>
decltype(auto) Named(const char* reason, Step&& step) {
    try {
        return step();
    } catch (const PictureError& e) {
        if (*e.reason() != '\0') throw;
        throw PictureError(e.what(), reason);
    }
}

}  // namespace pw
