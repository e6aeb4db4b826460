// SPDX-License-Identifier: MIT
#pragma once
// The folders that belong to the user running the program, and whether a folder is theirs to
// write.

#include <string>

namespace pw {

// The user's configuration folder, without a trailing separator: $XDG_CONFIG_HOME when it is an
// absolute path (a relative one is ignored, as the XDG base directory rules say), else .config
// in the home folder ($HOME when absolute, else the home the password database gives). Empty
// when the user has no home folder.
std::string UserConfigHome();

// True when the running user may create and remove entries in `folder`, as the kernel decides
// for them (a read-only mount counts as not writable).
bool MayWriteFolder(const std::string& folder);

// Creates the folder at the absolute `path` and every missing folder above it, each with `mode`
// (less the umask); folders already there, and links to folders, are used as they are. True
// when a folder is reachable at `path` afterwards.
bool MakeFolderPath(const std::string& path, unsigned mode);

}  // namespace pw
