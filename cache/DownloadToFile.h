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

// What kept a download's body from reaching its file, beside the network's part.
enum class DownloadFileTrouble {
    kNone,
    kFolderMissing,   // the cache folder is gone or cannot be opened
    kTargetReadOnly,  // the cached file is read-only: it is left as it is
    kNotWritable,     // no file can be made in the folder
    kWriteFailed,     // writing or putting the file in place failed (see error)
    kOutOfMemory,
};

// Why a download failed; both parts kNone after a success.
struct DownloadFailure {
    HttpFailure http;
    DownloadFileTrouble file = DownloadFileTrouble::kNone;
    int error = 0;  // the system's error number of a failed write, 0 when unknown
};

// Into the file `name` of an open folder (the cache's): the file is written through the
// folder's descriptor, so nothing renamed or linked meanwhile can redirect it. The download waits
// only through `waiter`; the window's waiter runs its event loop meanwhile, so clicks and ticks run
// nested inside the wait.
bool DownloadToFile(const std::string& address, const FolderHandle& folder, const std::string& name,
                    Waiter& waiter);
bool DownloadToFile(const std::string& address, const FolderHandle& folder, const std::string& name,
                    Waiter& waiter, const DownloadSettings& settings);
// The same, with the cause of a false result in `failure` (set when the call returns, so a
// download nested in its waits cannot overwrite it).
bool DownloadToFile(const std::string& address, const FolderHandle& folder, const std::string& name,
                    Waiter& waiter, const DownloadSettings& settings, DownloadFailure* failure);

// Into a file given by its path: its folder is opened first, then as above.
bool DownloadToFile(const std::string& address, const std::string& path, Waiter& waiter);
bool DownloadToFile(const std::string& address, const std::string& path, Waiter& waiter,
                    const DownloadSettings& settings);

}  // namespace pw
