// SPDX-License-Identifier: MIT
#include "platform/FileSystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace pw {

namespace {

// Answers questions about paths and lists folders in a fixed order. Attributes come from lstat and
// describe a link as itself, while the checks for a file and for a reachable folder use stat and
// judge the link's target. A listing gathers its entries and hands them to the shared sort. Failed
// system calls come back as false, an empty optional or default attributes.
std::string BaseName(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == kPathSeparator) trimmed.pop_back();
    const std::size_t sep = trimmed.rfind(kPathSeparator);
    return sep == std::string::npos ? trimmed : trimmed.substr(sep + 1);
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares folded bytes as unsigned, so bytes from 0x80 up sort after ASCII whatever the sign of
// char. When one name begins the other, the shorter comes first: "ab", then "ABC".
bool NameLess(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(FoldAscii(a[i]));
        const auto cb = static_cast<unsigned char>(FoldAscii(b[i]));
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;  // names that differ only in case still get a stable order
}

}  // namespace

FileAttributes GetFileAttributes(const std::string& path) {
    FileAttributes attributes;
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return attributes;
    attributes.exists = true;
    attributes.directory = S_ISDIR(st.st_mode);
    attributes.readOnly = (st.st_mode & S_IWUSR) == 0;
    const std::string name = BaseName(path);
    attributes.hidden = !name.empty() && name[0] == '.' && name != "." && name != "..";
    attributes.archiveOnly = S_ISREG(st.st_mode) && !attributes.readOnly && !attributes.hidden;
    return attributes;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // Because stat follows links, a link whose target is gone counts as absent, although
    // GetFileAttributes reports it as existing.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    const FileAttributes attributes = GetFileAttributes(path);
    return attributes.exists && attributes.directory;
}

bool FolderReachable(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return std::nullopt;
    std::vector<FolderEntry> entries;
    std::string prefix = path;
    // The prefix serves only the lstat below; a path that already ends in a separator, such as
    // "/", gets no second one.
    if (!prefix.empty() && prefix.back() != kPathSeparator) prefix += kPathSeparator;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool directory = false;
        if (e->d_type == DT_DIR) {
            directory = true;
        } else if (e->d_type == DT_UNKNOWN) {
            // Some file systems leave the type unknown, so it is looked up here. With lstat a link
            // to a folder is not a folder, which agrees with the d_type case, where it is DT_LNK.
            struct stat st {};
            directory = ::lstat((prefix + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({name, directory});
    }
    ::closedir(dir);
    SortFolderEntries(entries);
    return entries;
}

void SortFolderEntries(std::vector<FolderEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return NameLess(a.name, b.name); });
}

bool FileOps::CreateDirectory(const std::string& path) const {
    // An existing entry of that name or a missing parent folder makes this false.
    return ::mkdir(path.c_str(), 0777) == 0;
}

const FileOps& SystemFileOps() {
    static const FileOps ops;
    return ops;
}

}  // namespace pw
