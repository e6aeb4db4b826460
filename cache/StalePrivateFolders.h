// SPDX-License-Identifier: MIT
#pragma once
// The private cache folders that copies of the program ended by SIGKILL, a crash or a power
// loss left behind. A running copy holds the lock on its folder from the moment it takes it to
// its end, and the kernel lets go of the lock when the copy dies however it dies, so a private
// folder of the user's own that nobody holds belongs to no running copy.

#include <string>
#include <string_view>

#include "platform/FolderHandle.h"

namespace pw {

// True for exactly the names mkdtemp makes from "PICTOWATCH-XXXXXX".
bool IsPrivateFolderName(std::string_view name);

// Removes every private folder in the temporary folder `temp` (its path `tempPath`, ending in
// the separator) that is a real folder (not a link), the running user's own, of mode 0700,
// and that no one holds the lock on; it is locked while it is emptied and removed, as a copy's
// end removes its own. Anything else there, whoever's it is, is left exactly as it is. Nothing
// is reported: what cannot be removed stays.
void RemoveStalePrivateFolders(const FolderHandle& temp, const std::string& tempPath);

}  // namespace pw
