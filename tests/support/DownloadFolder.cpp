// SPDX-License-Identifier: MIT
#include "support/DownloadFolder.h"

#include <algorithm>
#include <filesystem>

namespace pw::test {

std::vector<std::string> DownloadFolder::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pw::test
