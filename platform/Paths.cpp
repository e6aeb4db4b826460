// SPDX-License-Identifier: MIT
#include "platform/Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/FileSystem.h"

namespace pw {

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string FolderOfPath(const std::string& executablePath) {
    const std::size_t sep = executablePath.rfind(kPathSeparator);
    const std::string folder =
        sep == std::string::npos ? std::string() : executablePath.substr(0, sep);
    return folder + kPathSeparator;
}

std::string GetTempPath() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string folder = (tmpdir && tmpdir[0] == kPathSeparator) ? tmpdir : "/tmp";
    if (folder.back() != kPathSeparator) folder += kPathSeparator;
    return folder;
}

}  // namespace pw
