#pragma once
// Fetches one picture address into one file: true when the whole body of a successful response
// is in the file; false on every other outcome, with an earlier file of that name unchanged.

#include <string>

#include "net/HttpGet.h"

namespace pw {

using DownloadSettings = HttpSettings;

// The download waits only through `waiter`; the window's waiter runs its event loop meanwhile,
// so clicks and ticks run nested inside the wait.
bool DownloadToFile(const std::string& address, const std::string& path, Waiter& waiter);
bool DownloadToFile(const std::string& address, const std::string& path, Waiter& waiter,
                    const DownloadSettings& settings);

}  // namespace pw
