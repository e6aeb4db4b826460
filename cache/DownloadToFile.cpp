// SPDX-License-Identifier: MIT
#include "cache/DownloadToFile.h"

#include <algorithm>
#include <new>

#include "cache/DownloadTempFile.h"
#include "platform/PictureFileLimit.h"

namespace pw {

bool DownloadToFile(const std::string& address, const FolderHandle& folder, const std::string& name,
                    Waiter& waiter) {
    return DownloadToFile(address, folder, name, waiter, DownloadSettings{});
}

bool DownloadToFile(const std::string& address, const FolderHandle& folder, const std::string& name,
                    Waiter& waiter, const DownloadSettings& settings) {
    return DownloadToFile(address, folder, name, waiter, settings, nullptr);
}

namespace {

bool Download(const std::string& address, const FolderHandle& folder, const std::string& name,
              Waiter& waiter, const DownloadSettings& settings, DownloadFailure& why) {
    const auto fail = [&why](DownloadFileTrouble trouble, int error = 0) {
        why.file = trouble;
        why.error = error;
        return false;
    };
    // A body larger than any picture file a reader accepts could never be shown.
    DownloadSettings limited = settings;
    limited.maxBodyBytes = std::min(settings.maxBodyBytes, kMaxPictureFileBytes);
    try {
        if (!folder.valid()) return fail(DownloadFileTrouble::kFolderMissing);
        if (IsReadOnlyTarget(folder, name)) return fail(DownloadFileTrouble::kTargetReadOnly);
        auto temp = DownloadTempFile::Create(folder, name);
        if (!temp) return fail(DownloadFileTrouble::kNotWritable);
        const bool fetched = HttpGet(
            address, [&](std::string_view bytes) { return temp->Write(bytes); }, waiter, limited,
            &why.http);
        if (!fetched) {
            if (why.http.kind == HttpFailureKind::kSinkRefused) {
                why.http = {};
                (void)fail(DownloadFileTrouble::kWriteFailed, temp->error());
            }
            temp->Abandon(waiter);
            return false;
        }
        // A download nested in the wait may have changed the target meanwhile; look again.
        if (IsReadOnlyTarget(folder, name)) {
            temp->Abandon(waiter);
            return fail(DownloadFileTrouble::kTargetReadOnly);
        }
        if (!temp->Commit(waiter)) return fail(DownloadFileTrouble::kWriteFailed, temp->error());
        return true;
    } catch (const std::bad_alloc&) {
        return fail(DownloadFileTrouble::kOutOfMemory);
    }
}

}  // namespace

bool DownloadToFile(const std::string& address, const FolderHandle& folder, const std::string& name,
                    Waiter& waiter, const DownloadSettings& settings, DownloadFailure* failure) {
    DownloadFailure why;
    const bool fetched = Download(address, folder, name, waiter, settings, why);
    if (failure) *failure = fetched ? DownloadFailure{} : std::move(why);
    return fetched;
}

bool DownloadToFile(const std::string& address, const std::string& path, Waiter& waiter) {
    return DownloadToFile(address, path, waiter, DownloadSettings{});
}

bool DownloadToFile(const std::string& address, const std::string& path, Waiter& waiter,
                    const DownloadSettings& settings) {
    const std::size_t slash = path.rfind(kPathSeparator);
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return DownloadToFile(address, FolderHandle::Open(folder), name, waiter, settings);
}

}  // namespace pw
