// SPDX-License-Identifier: MIT
#pragma once
// The commands that fetch pictures and show them: the selected entry, all entries, and the timed
// refresh (which runs the selected-entry command).

#include <functional>
#include <string>

#include "cache/CacheFolder.h"
#include "catalogue/EntryTable.h"
#include "net/Waiter.h"
#include "viewer/EntryView.h"
#include "viewer/PictureLoader.h"

namespace pw {

// One HTTP GET of an address into the cache file `name`: true when the file now holds the whole
// body. It waits through `waiter`, which keeps the window handling its events.
using Downloader = std::function<bool(const std::string& address, const CacheFolderHandle& cache,
                                      const std::string& name, Waiter& waiter)>;

// Downloads entry i's picture into its cache file. A file type holding "\", "/" or ":" would
// lead the name out of the cache folder, so it is refused without a download.
bool FetchEntry(const EntryTable& table, const CacheFolderHandle& cache, int i,
                const Downloader& download, Waiter& waiter);

// Fetches the entry selected now (read once: a selection made while the download waits does not
// change which entry this is) and, when that worked, shows its picture. A failed download shows
// and reports nothing. Each command first stops the decode that runs.
void LoadSelectedEntry(const EntryTable& table, const CacheFolderHandle& cache, EntryView& view,
                       PictureLoader& loader, const Downloader& download, Waiter& waiter);

// Fetches every entry once, in order, ignoring failures; then shows the cached picture of the
// entry selected at that moment, without first testing that the file is there.
void LoadAllEntries(const EntryTable& table, const CacheFolderHandle& cache, EntryView& view,
                    PictureLoader& loader, const Downloader& download, Waiter& waiter);

}  // namespace pw
