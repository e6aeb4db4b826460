// SPDX-License-Identifier: MIT
#pragma once
// Where the program lives and where temporary files go.

#include <string>

namespace pw {

// The full path of the running executable; empty when it cannot be found.
std::string ExecutablePath();

// The folder of an executable path, ending in the separator: the path cut before its last
// separator, followed by one separator.
std::string FolderOfPath(const std::string& executablePath);

// The user's temporary folder, always ending in the separator: $TMPDIR when it is set and
// absolute, else /tmp/.
std::string GetTempPath();

}  // namespace pw
