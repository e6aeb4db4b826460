// SPDX-License-Identifier: MIT
#pragma once
// Which catalogue a user reads. A program folder the user may write (a copy of their own, the
// build's program folder) keeps its catalogue beside the executable. An installed program's
// folder belongs to the system, so its users could neither add a source there nor have the
// missing catalogue made: each of them reads a catalogue of their own in their configuration
// folder instead, made with one example source the first time.

#include <string>

#include "catalogue/EntryTable.h"
#include "platform/Messages.h"

namespace pw {

inline constexpr const char* kUserCatalogueFolder = "pictowatch2";
inline constexpr const char* kExampleSourceFolder = "example";

// The user's own catalogue in the configuration folder `configHome`; empty when that is empty.
std::string UserCatalogueRoot(const std::string& configHome);

// The catalogue read for the program folder `programFolder` (ending in the separator): its own
// when `mayWriteProgramFolder`, else the user's own (the program folder's when the user has no
// configuration folder).
std::string CatalogueRoot(const std::string& programFolder, bool mayWriteProgramFolder);
// The same for the running user.
std::string CatalogueRootForUser(const std::string& programFolder);

// Makes the user's catalogue `root` (and the folders above it) holding the source
// example/config.ini with the text `exampleIni`. Nothing is made, or changed, when anything
// stands at `root` already, a link that leads nowhere included. True when it was made.
bool MakeUserCatalogue(const std::string& root, const std::string& exampleIni);

// Fills the table from the catalogue the running user reads: for a program folder of theirs as
// LoadSourceFolders does; else from their own catalogue, made first when it is missing. Returns
// the catalogue's path.
std::string LoadCatalogue(EntryTable& table, const std::string& programFolder,
                          const std::string& exampleIni, const MessageSink& message);
// The same with the program folder's writability given.
std::string LoadCatalogue(EntryTable& table, const std::string& programFolder,
                          bool mayWriteProgramFolder, const std::string& exampleIni,
                          const MessageSink& message);

}  // namespace pw
