// SPDX-License-Identifier: MIT
#pragma once
// The cache of downloaded pictures: one flat folder under the temporary folder, one file per
// entry, removed with everything in it when the program ends.
//
// The temporary folder is shared with every local user, so the folder is chosen once at start
// and then held open: downloads, the display and the removal all go through that descriptor, and
// nothing another user makes or links in the temporary folder can send them elsewhere.

#include <functional>
#include <string>

#include "platform/FolderHandle.h"
#include "platform/Messages.h"

namespace pw {

inline constexpr const char* kCacheFolderName = "PICTOWATCH";

// The temporary folder, ending in the separator.
std::string GetTempFolder();

// The usual cache folder: the temporary folder followed by "PICTOWATCH", without a trailing
// separator.
std::string CacheFolder();

// The decimal index followed by the file type exactly as stored ("2" + ".jpg" = "2.jpg").
std::string CacheFileName(int index, const std::string& fileType);

// True when a cache file name built from this file type stays inside the cache folder.
bool FileTypeStaysInCache(const std::string& fileType);

// How the removal deletes one file or link; a seam, so that a file which will not go can be
// tested (root may delete anything).
using DeleteEntry = std::function<bool(const FolderHandle& folder, const std::string& name)>;

using BeforePrivateLock = std::function<void(const std::string& name)>;

// The cache folder of one run, open from start to shutdown.
class CacheFolderHandle {
  public:
    // A cache without a folder: nothing is found in it and every download into it fails.
    CacheFolderHandle() = default;
    CacheFolderHandle(CacheFolderHandle&&) noexcept = default;
    CacheFolderHandle& operator=(CacheFolderHandle&&) noexcept = default;

    // The folder's path as it was chosen at start, for messages and picture names.
    const std::string& path() const { return path_; }
    // True when the usual folder was refused and this run made a folder of its own.
    bool isPrivateFolder() const { return private_; }
    const FolderHandle& folder() const { return folder_; }

    // `name` inside the folder, as a path.
    std::string PathOf(const std::string& name) const { return path_ + kPathSeparator + name; }
    // True when something other than a folder stands at `name`.
    bool Holds(const std::string& name) const;

    // Empties the folder through its descriptor and then removes it, but only while its name
    // still leads to this very folder: a name that was moved or replaced by a link meanwhile is
    // left alone. Each file that cannot be deleted is reported once as "Could NOT delete " + its
    // path. Runs once; later calls do nothing.
    void Remove(const MessageSink& message, const DeleteEntry& deleteEntry = {});

  private:
    friend CacheFolderHandle CreateCacheFolder(const BeforePrivateLock& beforeLock);

    FolderHandle parent_;
    FolderHandle folder_;
    std::string name_;
    std::string path_;
    bool private_ = false;
    bool removed_ = false;
};

// Chooses the cache folder at start. The usual folder is created with mode 0700; an existing
// one is used as it is, with the pictures of an earlier run, only when it is a real folder (not
// a link) of the user's own that no one else may write to, and that no other running copy of the
// program holds: the folder chosen is locked for as long as its handle lives. Otherwise a fresh
// folder "PICTOWATCH-XXXXXX" of mode 0700 is made beside it for this run, and the refused one is
// never changed. A private folder is locked too, and is used only once this copy holds its lock
// and its name still leads to it. Before choosing, the private folders that earlier copies left
// and no running copy holds are removed (RemoveStalePrivateFolders). No failure is reported:
// without a folder, downloads fail. `beforeLock` runs with a private folder's name between its
// making and its locking: a seam for the test of another copy that sweeps just then.
CacheFolderHandle CreateCacheFolder(const BeforePrivateLock& beforeLock = {});

// Empties the held `folder` through its descriptor, then removes it from `parent` under `name`,
// but only while that name still leads to this very folder. `path` is the folder's, for the
// messages of DeleteFolderTree.
void RemoveHeldFolder(const FolderHandle& parent, const std::string& name,
                      const FolderHandle& folder, const std::string& path,
                      const MessageSink& message, const DeleteEntry& deleteEntry = {});

// Empties `folder`, depth first, never following a symbolic link: a link is removed as a link
// and its target survives, and each subfolder is opened from the one above it. Read-only marks
// are cleared before a delete; each file that cannot be deleted is reported once as
// "Could NOT delete " + its path (`path` is the folder's) and the removal goes on.
void DeleteFolderTree(const FolderHandle& folder, const std::string& path,
                      const MessageSink& message, const DeleteEntry& deleteEntry = {});

}  // namespace pw
