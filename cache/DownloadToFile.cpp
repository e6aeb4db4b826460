#include "cache/DownloadToFile.h"

#include <new>

#include "cache/DownloadTempFile.h"

namespace pw {

bool DownloadToFile(const std::string& address, const FolderHandle& folder, const std::string& name,
                    const std::function<void()>& pump) {
    return DownloadToFile(address, folder, name, pump, DownloadSettings{});
}

bool DownloadToFile(const std::string& address, const FolderHandle& folder, const std::string& name,
                    const std::function<void()>& pump, const DownloadSettings& settings) {
    try {
        if (IsReadOnlyTarget(folder, name)) return false;
        auto temp = DownloadTempFile::Create(folder, name);
        if (!temp) return false;
        const bool fetched = HttpGet(
            address, [&](std::string_view bytes) { return temp->Write(bytes); }, pump, settings);
        // A download nested in the pump may have changed the target meanwhile; look again.
        if (!fetched || IsReadOnlyTarget(folder, name)) return false;
        return temp->Commit(pump);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool DownloadToFile(const std::string& address, const std::string& path,
                    const std::function<void()>& pump) {
    return DownloadToFile(address, path, pump, DownloadSettings{});
}

bool DownloadToFile(const std::string& address, const std::string& path,
                    const std::function<void()>& pump, const DownloadSettings& settings) {
    const std::size_t slash = path.rfind(kPathSeparator);
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return DownloadToFile(address, FolderHandle::Open(folder), name, pump, settings);
}

}  // namespace pw
