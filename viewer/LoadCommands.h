#pragma once
// The commands that fetch pictures and show them: the selected entry, all entries, and the timed
// refresh (which runs the selected-entry command).

#include <functional>
#include <string>

#include "cache/CacheFolder.h"
#include "catalogue/EntryTable.h"
#include "viewer/EntryView.h"

namespace pw {

// Called whenever a download waits, so the window keeps handling its events.
using Pump = std::function<void()>;
// One HTTP GET of an address into the cache file `name`: true when the file now holds the whole
// body.
using Downloader = std::function<bool(const std::string& address, const CacheFolderHandle& cache,
                                      const std::string& name, const Pump& pump)>;

// The window's pump: handles every pending event.
void ProcessEvents();

// Downloads entry i's picture into its cache file. A file type holding "\", "/" or ":" would
// lead the name out of the cache folder, so it is refused without a download.
bool FetchEntry(const EntryTable& table, const CacheFolderHandle& cache, int i,
                const Downloader& download, const Pump& pump);

// Fetches the entry selected now (read once: a selection made while the download waits does not
// change which entry this is) and, when that worked, shows its picture. A failed download shows
// and reports nothing.
void LoadSelectedEntry(const EntryTable& table, const CacheFolderHandle& cache, EntryView& view,
                       const Downloader& download, const Pump& pump);

// Fetches every entry once, in order, ignoring failures; then shows the cached picture of the
// entry selected at that moment, without first testing that the file is there.
void LoadAllEntries(const EntryTable& table, const CacheFolderHandle& cache, EntryView& view,
                    const Downloader& download, const Pump& pump);

}  // namespace pw
