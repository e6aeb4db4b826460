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
    // A body larger than any picture file a reader accepts could never be shown.
    DownloadSettings limited = settings;
    limited.maxBodyBytes = std::min(settings.maxBodyBytes, kMaxPictureFileBytes);
    try {
        if (IsReadOnlyTarget(folder, name)) return false;
        auto temp = DownloadTempFile::Create(folder, name);
        if (!temp) return false;
        const bool fetched = HttpGet(
            address, [&](std::string_view bytes) { return temp->Write(bytes); }, waiter, limited);
        // A download nested in the wait may have changed the target meanwhile; look again.
        if (!fetched || IsReadOnlyTarget(folder, name)) {
            temp->Abandon(waiter);
            return false;
        }
        return temp->Commit(waiter);
    } catch (const std::bad_alloc&) {
        return false;
    }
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
