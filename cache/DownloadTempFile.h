#pragma once
// The file a download streams into: a fresh name in the target's folder that no cache file can
// have (it starts with "."), renamed over the target only when the whole body is in it, and
// removed on every other path.

#include <optional>
#include <string>
#include <string_view>

#include "net/Waiter.h"

namespace pw {

class DownloadTempFile {
  public:
    // Empty when the folder is missing or not writable.
    static std::optional<DownloadTempFile> Create(const std::string& targetPath);

    DownloadTempFile(DownloadTempFile&& other) noexcept;
    DownloadTempFile& operator=(DownloadTempFile&&) = delete;
    DownloadTempFile(const DownloadTempFile&) = delete;
    ~DownloadTempFile();

    bool Write(std::string_view bytes);
    // Closes the file and puts it in the target's place. False (and the file gone) on failure.
    // A large previous file is released in steps, with a turn for the waiter between them.
    bool Commit(Waiter& waiter);

    const std::string& path() const { return path_; }

  private:
    DownloadTempFile(int fd, std::string path, std::string target)
        : fd_(fd), path_(std::move(path)), target_(std::move(target)) {}
    void Discard();

    int fd_ = -1;
    std::string path_;
    std::string target_;
};

// The target exists and has no owner write bit: the download must leave it as it is.
bool IsReadOnlyTarget(const std::string& targetPath);

}  // namespace pw
