// SPDX-License-Identifier: MIT
#include "cache/StalePrivateFolders.h"

#include <algorithm>

#include "cache/CacheFolder.h"

namespace pw {

namespace {

constexpr std::string_view kPrivateFolderStem = kCacheFolderName;
constexpr std::size_t kSuffixLength = 6;  // mkdtemp's "XXXXXX"

bool IsSuffixCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool IsPrivateFolderName(std::string_view name) {
    if (name.size() != kPrivateFolderStem.size() + 1 + kSuffixLength ||
        !name.starts_with(kPrivateFolderStem) || name[kPrivateFolderStem.size()] != '-')
        return false;
    name.remove_prefix(kPrivateFolderStem.size() + 1);
    return std::all_of(name.begin(), name.end(), IsSuffixCharacter);
}

void RemoveStalePrivateFolders(const FolderHandle& temp, const std::string& tempPath) {
    const auto entries = temp.List();
    if (!entries) return;
    for (const FolderEntry& entry : *entries) {
        if (!IsPrivateFolderName(entry.name)) continue;
        // Opened without following a link, and checked on the descriptor that is then worked
        // through, so what is checked is what is removed.
        const FolderHandle folder = temp.OpenSub(entry.name);
        if (!folder.IsUsersOwnWithMode(0700) || !folder.TryLock()) continue;
        RemoveHeldFolder(temp, entry.name, folder, tempPath + entry.name, {});
    }
}

}  // namespace pw
