#pragma once
// A fresh folder under the temporary folder for one download test, removed with its files.

#include <string>
#include <vector>

namespace pw::test {

class DownloadFolder {
  public:
    DownloadFolder();
    ~DownloadFolder();
    DownloadFolder(const DownloadFolder&) = delete;
    DownloadFolder& operator=(const DownloadFolder&) = delete;

    // The folder's path followed by "/" and `name`.
    std::string Path(const std::string& name) const;
    // The names in the folder, sorted.
    std::vector<std::string> Names() const;

  private:
    std::string path_;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace pw::test
