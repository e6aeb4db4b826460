#include "cache/CacheFolder.h"

#include "platform/Paths.h"

namespace pw {

std::string GetTempFolder() { return GetTempPath(); }

std::string CacheFolder() { return GetTempFolder() + kCacheFolderName; }

std::string CacheFileName(int index, const std::string& fileType) {
    return std::to_string(index) + fileType;
}

std::string CachePath(int index, const std::string& fileType) {
    return CacheFolder() + kPathSeparator + CacheFileName(index, fileType);
}

bool FileTypeStaysInCache(const std::string& fileType) {
    return fileType.find_first_of("\\/:") == std::string::npos;
}

void CreateCacheFolder() { (void)SystemFileOps().CreateDirectory(CacheFolder()); }

void DeleteFolderTree(const std::string& path, const MessageSink& message, const FileOps& ops) {
    if (const auto entries = ops.List(path)) {
        for (const FolderEntry& entry : *entries) {
            const std::string full = path + kPathSeparator + entry.name;
            // The attributes are read anew without following links, so a link to a folder is
            // deleted as a file and nothing outside this folder is touched.
            const FileAttributes attributes = ops.Attributes(full);
            if (attributes.directory) {
                // A folder without its write bit could not be emptied.
                if (attributes.readOnly) (void)ops.MakeArchiveOnly(full);
                DeleteFolderTree(full, message, ops);
                continue;
            }
            if (attributes.exists && !attributes.archiveOnly) (void)ops.MakeArchiveOnly(full);
            if (!ops.DeleteFile(full) && message) message("Could NOT delete " + full);
        }
    }
    (void)ops.RemoveDirectory(path);
}

}  // namespace pw
