// SPDX-License-Identifier: MIT
#pragma once
// Why a picture did not come, in the user's words (UTF-8, Russian like the window).

#include <string>

#include "cache/DownloadToFile.h"

namespace pw {

// A failed download's cause: the server's status and its reason, a refused connection, no answer,
// https, a full disk, ...
std::string DownloadFailureText(const DownloadFailure& failure);

// A fetched file that its reader cannot read: it is not a picture of the entry's file type.
// `message` is the reader's own report.
std::string UnreadablePictureText(const std::string& fileType, const std::string& message);

}  // namespace pw
