#include "cache/DownloadToFile.h"

#include <new>

#include "cache/DownloadTempFile.h"

namespace pw {

bool DownloadToFile(const std::string& address, const std::string& path,
                    const std::function<void()>& pump) {
    return DownloadToFile(address, path, pump, DownloadSettings{});
}

bool DownloadToFile(const std::string& address, const std::string& path,
                    const std::function<void()>& pump, const DownloadSettings& settings) {
    try {
        if (IsReadOnlyTarget(path)) return false;
        auto temp = DownloadTempFile::Create(path);
        if (!temp) return false;
        const bool fetched = HttpGet(
            address, [&](std::string_view bytes) { return temp->Write(bytes); }, pump, settings);
        // A download nested in the pump may have changed the target meanwhile; look again.
        if (!fetched || IsReadOnlyTarget(path)) return false;
        return temp->Commit(pump);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace pw
