// SPDX-License-Identifier: MIT
#pragma once
// The file a download streams into: a fresh name in the target's folder that no cache file can
// have (it starts with "."), renamed over the target only when the whole body is in it, and
// removed on every other path. Everything goes through the folder's descriptor, and the file is
// created new (never through a link or over an existing file), readable by its owner alone.

#include <optional>
#include <string>
#include <string_view>

#include "net/Waiter.h"
#include "platform/FolderHandle.h"

namespace pw {

class DownloadTempFile {
  public:
    // Empty when the folder is missing or not writable. The folder must outlive the file.
    static std::optional<DownloadTempFile> Create(const FolderHandle& folder,
                                                  const std::string& targetName);

    DownloadTempFile(DownloadTempFile&& other) noexcept;
    DownloadTempFile& operator=(DownloadTempFile&&) = delete;
    DownloadTempFile(const DownloadTempFile&) = delete;
    ~DownloadTempFile();

    bool Write(std::string_view bytes);
    // Closes the file and puts it in the target's place; a link or file at the target's name is
    // replaced, and what a link points to is never written. False (and the file gone) on
    // failure. A large previous file is released in steps, with a turn for the waiter between
    // them.
    bool Commit(Waiter& waiter);

    // Removes the file without putting it in place; a large one is released in steps as in
    // Commit. The destructor removes it at once.
    void Abandon(Waiter& waiter);

    const std::string& name() const { return name_; }
    // The system's error number of the last write or close that failed, 0 if none did.
    int error() const { return file_.error(); }

  private:
    DownloadTempFile(const FolderHandle& folder, FileHandle file, std::string name,
                     std::string target)
        : folder_(&folder),
          file_(std::move(file)),
          name_(std::move(name)),
          target_(std::move(target)) {}
    void Discard();

    const FolderHandle* folder_;
    FileHandle file_;
    std::string name_;
    std::string target_;
};

// The target exists and has no owner write bit: the download must leave it as it is.
bool IsReadOnlyTarget(const FolderHandle& folder, const std::string& targetName);

}  // namespace pw
