// SPDX-License-Identifier: MIT
#include "cache/PictureCopy.h"

#include <cerrno>
#include <random>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/FolderHandle.h"
#include "platform/ScopeExit.h"

namespace pw {
namespace {

constexpr std::size_t kPieceBytes = 1 << 20;

std::string TempNameFor(const std::string& name) {
    static thread_local std::mt19937 random{std::random_device{}()};
    return "." + name.substr(0, 64) + "." + ProcessIdText() + "-" + std::to_string(random()) +
           ".part";
}

}  // namespace

CopyOutcome CopyFileAtomically(const ReadOnlyFile& source, const std::string& targetPath,
                               const std::atomic<bool>& cancel) {
    if (!source.valid()) return {CopyTrouble::kNoSource, source.error()};
    const std::size_t slash = targetPath.rfind(kPathSeparator);
    const std::string folderPath =
        slash == std::string::npos ? "." : targetPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return {CopyTrouble::kNotWritable, EINVAL};
    const FolderHandle folder = FolderHandle::Open(folderPath);
    if (!folder.valid()) return {CopyTrouble::kFolderMissing, 0};

    // A fresh name of our own, created new: nothing another user put there can be written.
    std::string tempName;
    FileHandle file;
    for (int attempt = 0; attempt < 8 && !file.valid(); ++attempt) {
        tempName = TempNameFor(name);
        file = FileHandle::CreateNew(folder, tempName, 0666);
        if (!file.valid() && !file.NameTaken()) return {CopyTrouble::kNotWritable, file.error()};
    }
    if (!file.valid()) return {CopyTrouble::kNotWritable, EEXIST};
    bool placed = false;
    const ScopeExit removeTemp([&] {
        if (!placed) (void)folder.Unlink(tempName);
    });

    std::vector<char> piece(kPieceBytes);
    for (std::uint64_t offset = 0;;) {
        if (cancel.load(std::memory_order_relaxed)) return {CopyTrouble::kCancelled, 0};
        const long long got = source.ReadAt(offset, piece.data(), piece.size());
        if (got < 0) return {CopyTrouble::kReadFailed, errno};
        if (got == 0) break;
        if (!file.Write(std::string_view(piece.data(), static_cast<std::size_t>(got))))
            return {CopyTrouble::kWriteFailed, file.error()};
        offset += static_cast<std::uint64_t>(got);
    }
    if (!file.Sync() || !file.Close()) return {CopyTrouble::kWriteFailed, file.error()};
    if (cancel.load(std::memory_order_relaxed)) return {CopyTrouble::kCancelled, 0};
    if (!folder.Rename(tempName, name)) return {CopyTrouble::kWriteFailed, errno};
    placed = true;
    (void)folder.Sync();
    return {};
}

std::string CopyTroubleText(const CopyOutcome& outcome) {
    const auto because = [&outcome]() -> std::string {
        switch (outcome.error) {
            case 0:
                return {};
            case ENOSPC:
            case EDQUOT:
                return ": диск переполнен";
            case EACCES:
            case EPERM:
                return ": нет права записи";
            case EROFS:
                return ": диск доступен только для чтения";
            case ENOENT:
                return ": такой папки нет";
            case EISDIR:
                return ": под этим именем стоит папка";
            default:
                return " (код ошибки " + std::to_string(outcome.error) + ")";
        }
    };
    switch (outcome.trouble) {
        case CopyTrouble::kNone:
            return {};
        case CopyTrouble::kNoSource:
            return "Картинки в кэше больше нет" + because() + ".";
        case CopyTrouble::kFolderMissing:
            return "Папку для картинки не удалось открыть.";
        case CopyTrouble::kNotWritable:
            return "В выбранной папке нельзя создать файл" + because() + ".";
        case CopyTrouble::kReadFailed:
            return "Картинку в кэше не удалось прочитать" + because() + ".";
        case CopyTrouble::kWriteFailed:
            return "Картинку не удалось записать" + because() + ".";
        case CopyTrouble::kCancelled:
            return "Сохранение картинки прервано.";
    }
    return {};
}

}  // namespace pw
