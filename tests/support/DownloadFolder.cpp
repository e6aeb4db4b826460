#include "support/DownloadFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pw::test {

DownloadFolder::DownloadFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pw-download-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a test folder");
    path_ = pattern;
}

DownloadFolder::~DownloadFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string DownloadFolder::Path(const std::string& name) const { return path_ + "/" + name; }

std::vector<std::string> DownloadFolder::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace pw::test
