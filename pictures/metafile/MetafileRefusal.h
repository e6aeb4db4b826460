// SPDX-License-Identifier: MIT
#pragma once
// How the metafile readers refuse a file: one text the user sees for every fault, and a reason
// that names the check that fired.

#include <string>

#include "pictures/kit/PictureReader.h"

namespace pw {

inline const std::string kMetafileError = "Metafile is not valid";

[[noreturn]] inline void RefuseMetafile(const char* reason) {
    throw PictureError(kMetafileError, reason);
}

// Runs `step` and gives a refusal that names no check (the kit's byte cursor running past its
// end, its picture-size check) the reason `reason`; a refusal that names its check keeps it.
template <typename Step>
decltype(auto) NamingRefusal(const char* reason, Step&& step) {
    try {
        return step();
    } catch (const PictureError& e) {
        if (e.reason()[0] != '\0') throw;
        throw PictureError(e.what(), reason);
    }
}

}  // namespace pw
