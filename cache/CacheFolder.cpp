// SPDX-License-Identifier: MIT
#include "cache/CacheFolder.h"

#include "cache/StalePrivateFolders.h"
#include "platform/Paths.h"

namespace pw {

std::string GetTempFolder() { return GetTempPath(); }

std::string CacheFolder() { return GetTempFolder() + kCacheFolderName; }

std::string CacheFileName(int index, const std::string& fileType) {
    return std::to_string(index) + fileType;
}

bool FileTypeStaysInCache(const std::string& fileType) {
    return fileType.find_first_of("\\/:") == std::string::npos;
}

namespace {

// A copy sweeping at its start may take a private folder between its making and its locking
// (and remove it); the folder is then made again, under a new name.
constexpr int kPrivateFolderAttempts = 8;

}  // namespace

CacheFolderHandle CreateCacheFolder(const BeforePrivateLock& beforeLock) {
    CacheFolderHandle cache;
    const std::string temp = GetTempFolder();
    cache.name_ = kCacheFolderName;
    cache.path_ = temp + cache.name_;
    cache.parent_ = FolderHandle::Open(temp);
    RemoveStalePrivateFolders(cache.parent_, temp);
    (void)cache.parent_.CreateSub(cache.name_, 0700);
    // Checked on the opened folder, not by its name, so the folder checked is the folder used.
    // A copy of the program that runs already holds the folder's lock: the first of two to end
    // would otherwise remove the other's pictures with the folder.
    // The lock is taken on the folder the name still leads to: a copy ending meanwhile removes
    // its folder before it lets go of the lock, and a removed folder can hold no picture.
    cache.folder_ = cache.parent_.OpenSub(cache.name_);
    if (cache.folder_.IsPrivateToUser() && cache.folder_.TryLock()) {
        const auto id = cache.folder_.Id();
        if (id && cache.parent_.EntryId(cache.name_) == id) return cache;
    }

    cache.folder_ = FolderHandle();
    const std::string pattern = cache.path_ + "-XXXXXX";
    for (int attempt = 0; attempt < kPrivateFolderAttempts; ++attempt) {
        const std::string made = MakeUniqueFolder(pattern);
        if (made.empty()) break;
        const std::string name = made.substr(temp.size());
        FolderHandle folder = cache.parent_.OpenSub(name);
        if (beforeLock) beforeLock(name);
        // Unlocked, the new folder looks like one a killed copy left: until this copy holds it,
        // and its name still leads to it, another copy's sweep may have removed it.
        if (!folder.IsPrivateToUser() || !folder.TryLock()) continue;
        const auto id = folder.Id();
        if (!id || cache.parent_.EntryId(name) != id) continue;
        cache.name_ = name;
        cache.path_ = made;
        cache.private_ = true;
        cache.folder_ = std::move(folder);
        return cache;
    }
    return cache;
}

bool CacheFolderHandle::Holds(const std::string& name) const {
    const EntryStatus status = folder_.Status(name);
    return status.exists && !status.directory;
}

void CacheFolderHandle::Remove(const MessageSink& message, const DeleteEntry& deleteEntry) {
    if (removed_ || !folder_.valid()) return;
    removed_ = true;
    RemoveHeldFolder(parent_, name_, folder_, path_, message, deleteEntry);
}

void RemoveHeldFolder(const FolderHandle& parent, const std::string& name,
                      const FolderHandle& folder, const std::string& path,
                      const MessageSink& message, const DeleteEntry& deleteEntry) {
    DeleteFolderTree(folder, path, message, deleteEntry);
    const auto id = folder.Id();
    if (id && parent.EntryId(name) == id) (void)parent.RemoveSub(name);
}

void DeleteFolderTree(const FolderHandle& folder, const std::string& path,
                      const MessageSink& message, const DeleteEntry& deleteEntry) {
    const auto entries = folder.List();
    if (!entries) return;
    for (const FolderEntry& entry : *entries) {
        const std::string& name = entry.name;
        std::string full = path;
        full += kPathSeparator;
        full += name;
        // Read anew without following links, so a link to a folder is deleted as a file.
        const EntryStatus status = folder.Status(name);
        if (status.directory) {
            // A folder its owner may not read, write or search could be neither listed nor
            // emptied.
            (void)folder.AddOwnerFolderAccess(name);
            const FolderHandle sub = folder.OpenSub(name);
            if (sub.valid()) DeleteFolderTree(sub, full, message, deleteEntry);
            // What was left inside an opened folder has been reported already.
            if (!folder.RemoveSub(name) && !sub.valid() && message)
                message("Could NOT delete " + full);
            continue;
        }
        // Anything but a plain writable file without a hidden name has marks to clear first.
        const bool archiveOnly = status.regular && status.ownerWrite && name[0] != '.';
        if (status.exists && !archiveOnly) (void)folder.AddOwnerWrite(name);
        const bool deleted = deleteEntry ? deleteEntry(folder, name) : folder.Unlink(name);
        if (!deleted && message) message("Could NOT delete " + full);
    }
}

}  // namespace pw
