// SPDX-License-Identifier: MIT
#pragma once
// Folder and file operations over 8-bit paths, in the shape the rest of the program expects of
// its operating system: attributes, creation and removal, and a folder enumeration.

#include <optional>
#include <string>
#include <vector>

namespace pw {

inline constexpr char kPathSeparator = '/';

struct FileAttributes {
    bool exists = false;
    bool directory = false;    // a real folder; a link to one is not
    bool readOnly = false;     // no owner write bit
    bool hidden = false;       // name begins with a dot
    bool archiveOnly = false;  // a plain writable file, nothing else to clear before a delete
};

FileAttributes GetFileAttributes(const std::string& path);

// True when something exists at the path and it is not a folder.
bool FileExists(const std::string& path);
// True when a folder (not a link to one) exists at the path.
bool DirectoryExists(const std::string& path);
// True when the path leads to a folder, through links on the way and at its end.
bool FolderReachable(const std::string& path);

struct FolderEntry {
    std::string name;
    bool directory = false;
};

// Every entry of the folder except "." and "..", hidden ones included, ordered by name bytewise
// without regard to ASCII letter case, so the order is the same from run to run. Empty optional
// when the folder cannot be read.
std::optional<std::vector<FolderEntry>> ListFolder(const std::string& path);
// Puts entries in that order.
void SortFolderEntries(std::vector<FolderEntry>& entries);

// Creating a folder (mode 0777 less the umask).
class FileOps {
  public:
    virtual ~FileOps() = default;
    virtual bool CreateDirectory(const std::string& path) const;
};

// The real operating system.
const FileOps& SystemFileOps();

}  // namespace pw
