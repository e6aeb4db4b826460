#include "cache/DownloadTempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

namespace pw {
namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FreshName() {
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    return ".download-" + std::to_string(::getpid()) + "-" + std::to_string(salt) + "-" +
           std::to_string(counter.fetch_add(1)) + ".part";
}

// Freeing the blocks of a large file takes a while (a 1 GB file: a few hundred ms); done as one
// unlink it would freeze the window, so the file is shrunk in steps, pending events run between.
constexpr off_t kReleaseStep = off_t(32) << 20;

void ReleaseInSteps(const std::string& path, Waiter& waiter) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    struct Removal {
        int fd;
        const std::string& path;
        ~Removal() {
            if (fd >= 0) ::close(fd);
            ::unlink(path.c_str());
        }
    } removal{fd, path};
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) return;
    for (off_t size = info.st_size; size > kReleaseStep;) {
        size -= kReleaseStep;
        if (::ftruncate(fd, size) != 0) return;
        (void)waiter.Wait({}, std::chrono::milliseconds(0));
    }
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::optional<DownloadTempFile> DownloadTempFile::Create(const std::string& targetPath) {
    const std::string folder = FolderOf(targetPath);
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string path = folder + FreshName();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return DownloadTempFile(fd, std::move(path), targetPath);
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

DownloadTempFile::DownloadTempFile(DownloadTempFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), target_(std::move(other.target_)) {
    other.fd_ = -1;
    other.path_.clear();
}

DownloadTempFile::~DownloadTempFile() { Discard(); }

void DownloadTempFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

bool DownloadTempFile::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool DownloadTempFile::Commit(Waiter& waiter) {
    // No fsync: the cache folder lives only as long as the program, and the rename alone makes
    // the whole file appear at once to everything that reads it meanwhile.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        Discard();
        return false;
    }
    // Swapping with the previous file, rather than renaming over it, keeps ext4 from writing
    // the whole new file out on the spot (its replace-by-rename safeguard), and leaves the old
    // one under our name to be released without freezing the window.
    if (IsRegularFile(target_) &&
        ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
        const std::string previous = std::move(path_);
        path_.clear();
        ReleaseInSteps(previous, waiter);
        return true;
    }
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
        Discard();
        return false;
    }
    path_.clear();
    return true;
}

bool IsReadOnlyTarget(const std::string& targetPath) {
    struct stat info {};
    return ::lstat(targetPath.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

}  // namespace pw
