// SPDX-License-Identifier: MIT
#include "cache/DownloadTempFile.h"

#include <atomic>
#include <random>

#include "platform/ScopeExit.h"

namespace pw {
namespace {

std::string FreshName() {
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    return ".download-" + ProcessIdText() + "-" + std::to_string(salt) + "-" +
           std::to_string(counter.fetch_add(1)) + ".part";
}

// Freeing the blocks of a large file takes a while (a 1 GB file: a few hundred ms); done as one
// unlink it would freeze the window, so the file is shrunk in steps, pending events run between.
// Only a file whose one name is ours is shrunk: a file with another name too (a hard link made
// by a backup or a deduplicator) keeps its bytes, and removing our name frees nothing anyway.
constexpr off_t kReleaseStep = off_t(32) << 20;

void ShrinkInSteps(FileHandle& file, Waiter& waiter) {
    if (file.LinkCount() != nlink_t{1}) return;
    if (const auto size = file.Size()) {
        for (off_t left = *size; left > kReleaseStep;) {
            left -= kReleaseStep;
            if (!file.Truncate(left)) break;
            (void)waiter.Wait({}, std::chrono::milliseconds(0));
        }
    }
}

void ReleaseInSteps(const FolderHandle& folder, const std::string& name, Waiter& waiter) {
    // The name goes also when the waiter's turn throws (the program is ending).
    const ScopeExit unlink([&] { (void)folder.Unlink(name); });
    FileHandle file = FileHandle::OpenExisting(folder, name);
    ShrinkInSteps(file, waiter);
    file.Close();
}

}  // namespace

std::optional<DownloadTempFile> DownloadTempFile::Create(const FolderHandle& folder,
                                                         const std::string& targetName) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = FreshName();
        FileHandle file = FileHandle::CreateNew(folder, name, 0600);
        if (file.valid())
            return DownloadTempFile(folder, std::move(file), std::move(name), targetName);
        if (!file.NameTaken()) return std::nullopt;
    }
    return std::nullopt;
}

DownloadTempFile::DownloadTempFile(DownloadTempFile&& other) noexcept
    : folder_(other.folder_),
      file_(std::move(other.file_)),
      name_(std::move(other.name_)),
      target_(std::move(other.target_)) {
    other.name_.clear();
}

DownloadTempFile::~DownloadTempFile() { Discard(); }

void DownloadTempFile::Discard() {
    file_.Close();
    if (!name_.empty()) (void)folder_->Unlink(name_);
    name_.clear();
}

bool DownloadTempFile::Write(std::string_view bytes) { return file_.Write(bytes); }

void DownloadTempFile::Abandon(Waiter& waiter) {
    if (name_.empty()) return;
    ShrinkInSteps(file_, waiter);
    Discard();
}

bool DownloadTempFile::Commit(Waiter& waiter) {
    // No fsync: the cache folder lives only as long as the program, and the rename alone makes
    // the whole file appear at once to everything that reads it meanwhile.
    if (!file_.Close()) {
        Discard();
        return false;
    }
    // Swapping with the previous file, rather than renaming over it, keeps ext4 from writing
    // the whole new file out on the spot (its replace-by-rename safeguard), and leaves the old
    // one under our name to be released without freezing the window.
    if (folder_->Status(target_).regular && folder_->Exchange(name_, target_)) {
        const std::string previous = std::move(name_);
        name_.clear();
        ReleaseInSteps(*folder_, previous, waiter);
        return true;
    }
    if (!folder_->Rename(name_, target_)) {
        Discard();
        return false;
    }
    name_.clear();
    return true;
}

bool IsReadOnlyTarget(const FolderHandle& folder, const std::string& targetName) {
    const EntryStatus status = folder.Status(targetName);
    return status.exists && !status.ownerWrite;
}

}  // namespace pw
