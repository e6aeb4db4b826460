#pragma once
// The cache of downloaded pictures: one flat folder under the temporary folder, one file per
// entry, removed with everything in it when the program ends.

#include <string>

#include "platform/FileSystem.h"
#include "platform/Messages.h"

namespace pw {

inline constexpr const char* kCacheFolderName = "PICTOWATCH";

// The temporary folder, ending in the separator.
std::string GetTempFolder();

// The temporary folder followed by "PICTOWATCH", without a trailing separator.
std::string CacheFolder();

// The decimal index followed by the file type exactly as stored ("2" + ".jpg" = "2.jpg").
std::string CacheFileName(int index, const std::string& fileType);

// CacheFileName inside CacheFolder.
std::string CachePath(int index, const std::string& fileType);

// True when a cache path built from this file type stays inside the cache folder.
bool FileTypeStaysInCache(const std::string& fileType);

// Creates the cache folder; an existing one is used as it is, and a failure is not reported.
void CreateCacheFolder();

// Removes the folder with everything in it, depth first, never following a symbolic link: a link
// is removed as a link and its target survives. Each file that cannot be deleted is reported once
// as "Could NOT delete " + its full path, and the removal goes on; the folder itself goes last.
void DeleteFolderTree(const std::string& path, const MessageSink& message,
                      const FileOps& ops = SystemFileOps());

}  // namespace pw
