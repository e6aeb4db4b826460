#pragma once
// Fetches one picture address into one file: true when the whole body of a successful response
// is in the file; false on every other outcome, with an earlier file of that name unchanged.

#include <functional>
#include <string>

#include "net/HttpGet.h"

namespace pw {

using DownloadSettings = HttpSettings;

// `pump` is called while the download waits (at least every 20 ms); the window passes its
// event processing, so clicks and ticks run nested inside the wait.
bool DownloadToFile(const std::string& address, const std::string& path,
                    const std::function<void()>& pump);
bool DownloadToFile(const std::string& address, const std::string& path,
                    const std::function<void()>& pump, const DownloadSettings& settings);

}  // namespace pw
