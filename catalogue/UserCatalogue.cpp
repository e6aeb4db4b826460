// SPDX-License-Identifier: MIT
#include "catalogue/UserCatalogue.h"

#include "catalogue/SourceFolders.h"
#include "platform/FileSystem.h"
#include "platform/FolderHandle.h"
#include "platform/UserFolders.h"

namespace pw {

namespace {

// The configuration folders are private to the user, as the XDG rules ask of the folders a
// program makes there; the catalogue and its sources take the user's usual modes.
constexpr unsigned kPrivateFolderMode = 0700;
constexpr mode_t kFolderMode = 0777;
constexpr mode_t kFileMode = 0666;

std::string ParentOf(const std::string& path) {
    const std::size_t sep = path.rfind(kPathSeparator);
    return sep == std::string::npos || sep == 0 ? std::string(1, kPathSeparator)
                                                : path.substr(0, sep);
}

std::string NameOf(const std::string& path) {
    const std::size_t sep = path.rfind(kPathSeparator);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

std::string UserCatalogueRoot(const std::string& configHome) {
    if (configHome.empty()) return {};
    return configHome + kPathSeparator + kUserCatalogueFolder + kPathSeparator + kConfigFolderName;
}

std::string CatalogueRoot(const std::string& programFolder, bool mayWriteProgramFolder) {
    if (!mayWriteProgramFolder) {
        std::string own = UserCatalogueRoot(UserConfigHome());
        if (!own.empty()) return own;
    }
    return ConfigRoot(programFolder);
}

std::string CatalogueRootForUser(const std::string& programFolder) {
    return CatalogueRoot(programFolder, MayWriteFolder(programFolder));
}

bool MakeUserCatalogue(const std::string& root, const std::string& exampleIni) {
    const std::string parent = ParentOf(root);
    if (!MakeFolderPath(parent, kPrivateFolderMode)) return false;
    const FolderHandle above = FolderHandle::Open(parent);
    // Creating the catalogue's folder fails when anything has its name, so a catalogue made
    // meanwhile by another copy, or a link the user put there, is left as it is.
    const std::string name = NameOf(root);
    if (!above.valid() || !above.CreateSub(name, kFolderMode)) return false;
    const FolderHandle catalogue = above.OpenSub(name);
    if (!catalogue.valid() || !catalogue.CreateSub(kExampleSourceFolder, kFolderMode)) return false;
    const FolderHandle example = catalogue.OpenSub(kExampleSourceFolder);
    if (!example.valid()) return false;
    FileHandle file = FileHandle::CreateNew(example, kConfigFileName, kFileMode);
    if (!file.valid()) return false;
    const bool written = file.Write(exampleIni);
    return file.Close() && written;
}

std::string LoadCatalogue(EntryTable& table, const std::string& programFolder,
                          const std::string& exampleIni, const MessageSink& message) {
    return LoadCatalogue(table, programFolder, MayWriteFolder(programFolder), exampleIni, message);
}

std::string LoadCatalogue(EntryTable& table, const std::string& programFolder,
                          bool mayWriteProgramFolder, const std::string& exampleIni,
                          const MessageSink& message) {
    std::string root = CatalogueRoot(programFolder, mayWriteProgramFolder);
    if (root == ConfigRoot(programFolder)) {
        LoadSourceFolders(table, programFolder, message);
        return root;
    }
    // The first start makes the catalogue quietly: there is nothing wrong to report. When it
    // cannot be made, the list holds the built-in entry alone, as for an empty catalogue.
    if (!FolderReachable(root)) (void)MakeUserCatalogue(root, exampleIni);
    ScanSourceFolders(table, root);
    return root;
}

}  // namespace pw
