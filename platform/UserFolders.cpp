// SPDX-License-Identifier: MIT
#include "platform/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/FileSystem.h"

namespace pw {

namespace {

bool Absolute(const char* path) { return path && path[0] == kPathSeparator; }

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
    return path;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (Absolute(home)) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return Absolute(found->pw_dir) ? found->pw_dir : std::string();
}

}  // namespace

std::string UserConfigHome() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (Absolute(configHome)) return WithoutTrailingSeparators(configHome);
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    return WithoutTrailingSeparators(home) + (home == "/" ? "" : "/") + ".config";
}

bool MayWriteFolder(const std::string& folder) {
    return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool MakeFolderPath(const std::string& path, unsigned mode) {
    if (path.empty() || path[0] != kPathSeparator) return false;
    for (std::size_t end = path.find(kPathSeparator, 1);;
         end = path.find(kPathSeparator, end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && !FolderReachable(prefix))
            (void)::mkdir(prefix.c_str(), static_cast<mode_t>(mode));
        if (end == std::string::npos) break;
    }
    return FolderReachable(path);
}

}  // namespace pw
