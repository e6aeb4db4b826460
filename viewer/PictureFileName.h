// SPDX-License-Identifier: MIT
#pragma once
// The file name offered when a picture is saved: the entry's title and its file type.

#include <string>

namespace pw {

// UTF-8. Characters that cannot stand in a file name here or on Windows (/ \ : * ? " < > |,
// control characters) become "_", blanks and dots at the ends are dropped (so the name is
// neither hidden nor "." or ".."), and a long title is cut at a character boundary. An empty
// title gives "картинка".
std::string SuggestedPictureFileName(const std::string& title, const std::string& fileType);

}  // namespace pw
