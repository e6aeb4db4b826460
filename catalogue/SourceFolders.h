// SPDX-License-Identifier: MIT
#pragma once
// Filling the catalogue: the built-in entry, then the configuration folders beside the program.

#include <string>

#include "catalogue/EntryTable.h"
#include "platform/Messages.h"

namespace pw {

inline constexpr const char* kBuiltInUrl = "http://httpbin.org/image/jpeg";
inline constexpr const char* kDefaultUrl = "http://example.com";
inline constexpr const char* kConfigFolderName = "PICTOWATCH2CONFIG";
inline constexpr const char* kConfigFileName = "config.ini";
inline constexpr const char* kMissingConfigMessage =
    "Ошибка.Нет директории PICTOWATCH2CONFIG.Директория будет создана.";

// Appends the built-in entry, always entry 0.
void InitEntryTable(EntryTable& table);

// programFolder ends in the separator; the result has none.
std::string ConfigRoot(const std::string& programFolder);

// Reads every configuration subfolder into the table, or, when the configuration folder is
// missing, shows the missing-folder message through `message` (which returns once the user has
// closed it) and creates the folder.
void LoadSourceFolders(EntryTable& table, const std::string& programFolder,
                       const MessageSink& message);

// Appends one entry for each immediate subfolder of `path` that holds a config.ini file, in the
// order of the folder enumeration. `path` may end in a separator or not.
void ScanSourceFolders(EntryTable& table, const std::string& path);

}  // namespace pw
