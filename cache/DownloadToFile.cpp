#include "cache/DownloadToFile.h"

#include <new>

#include "cache/DownloadTempFile.h"

namespace pw {

bool DownloadToFile(const std::string& address, const std::string& path, Waiter& waiter) {
    return DownloadToFile(address, path, waiter, DownloadSettings{});
}

bool DownloadToFile(const std::string& address, const std::string& path, Waiter& waiter,
                    const DownloadSettings& settings) {
    try {
        if (IsReadOnlyTarget(path)) return false;
        auto temp = DownloadTempFile::Create(path);
        if (!temp) return false;
        const bool fetched = HttpGet(
            address, [&](std::string_view bytes) { return temp->Write(bytes); }, waiter, settings);
        // A download nested in the wait may have changed the target meanwhile; look again.
        if (!fetched || IsReadOnlyTarget(path)) return false;
        return temp->Commit(waiter);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace pw
