// SPDX-License-Identifier: MIT
#include "catalogue/SourceFolders.h"

#include "platform/FileSystem.h"
#include "platform/IniFile.h"

namespace pw {

void InitEntryTable(EntryTable& table) {
    table.AppendEntry(kBuiltInUrl, ".jpg", "Главная", "Привет.Это моя прога.", "Главная");
}

std::string ConfigRoot(const std::string& programFolder) {
    return programFolder + kConfigFolderName;
}

void LoadSourceFolders(EntryTable& table, const std::string& programFolder,
                       const MessageSink& message) {
    const std::string root = ConfigRoot(programFolder);
    // The configuration folder belongs to the program folder's owner, so a link standing for it
    // is theirs to make and is followed; one that leads nowhere counts as missing.
    if (FolderReachable(root)) {
        ScanSourceFolders(table, root);
        return;
    }
    if (message) message(kMissingConfigMessage);
    (void)SystemFileOps().CreateDirectory(root);
}

void ScanSourceFolders(EntryTable& table, const std::string& path) {
    std::string folder = path;
    if (!folder.empty() && folder.back() != kPathSeparator) folder += kPathSeparator;
    const auto entries = ListFolder(folder.empty() ? std::string(".") : folder);
    if (!entries) return;
    for (const FolderEntry& entry : *entries) {
        if (!entry.directory) continue;
        const std::string configPath = folder + entry.name + kPathSeparator + kConfigFileName;
        if (!FileExists(configPath)) continue;
        const IniFile ini = IniFile::Load(configPath);
        const std::string url = ini.Get("config", "url", kDefaultUrl);
        const std::string fileType = ini.Get("config", "filetype", ".jpg");
        const std::string title = ini.Get("config", "title", "text");
        const std::string description = ini.Get("config", "opisatie", "opisanie");
        const std::string listText = ini.Get("config", "tab_title", "Null");
        table.AppendEntry(url, fileType, title, description, listText);
    }
}

}  // namespace pw
