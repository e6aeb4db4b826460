// SPDX-License-Identifier: MIT
#pragma once
// Fetches one picture address into one file: true when the whole body of a successful response
// is in the file; false on every other outcome, with an earlier file of that name unchanged.

#include <string>

#include "net/HttpGet.h"
#include "platform/FolderHandle.h"

namespace pw {

// Its maxBodyBytes is lowered to kMaxPictureFileBytes, the largest picture file the readers take.
using DownloadSettings = HttpSettings;

// Into the file `name` of an open folder (the cache's): the file is written through the
// folder's descriptor, so nothing renamed or linked meanwhile can redirect it. The download waits
// only through `waiter`; the window's waiter runs its event loop meanwhile, so clicks and ticks run
// nested inside the wait.
bool DownloadToFile(const std::string& address, const FolderHandle& folder, const std::string& name,
                    Waiter& waiter);
bool DownloadToFile(const std::string& address, const FolderHandle& folder, const std::string& name,
                    Waiter& waiter, const DownloadSettings& settings);

// Into a file given by its path: its folder is opened first, then as above.
bool DownloadToFile(const std::string& address, const std::string& path, Waiter& waiter);
bool DownloadToFile(const std::string& address, const std::string& path, Waiter& waiter,
                    const DownloadSettings& settings);

}  // namespace pw
