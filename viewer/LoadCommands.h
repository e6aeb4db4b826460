#pragma once
// The commands that fetch pictures and show them: the selected entry, all entries, and the timed
// refresh (which runs the selected-entry command).

#include <functional>
#include <string>

#include "catalogue/EntryTable.h"
#include "viewer/EntryView.h"

namespace pw {

// Called whenever a download waits, so the window keeps handling its events.
using Pump = std::function<void()>;
// One HTTP GET of an address into a file: true when the file now holds the whole body.
using Downloader =
    std::function<bool(const std::string& address, const std::string& path, const Pump& pump)>;

// The window's pump: handles every pending event.
void ProcessEvents();

// Downloads entry i's picture into its cache path. A file type holding "\", "/" or ":" would
// lead the path out of the cache folder, so it is refused without a download.
bool FetchEntry(const EntryTable& table, int i, const Downloader& download, const Pump& pump);

// Fetches the entry selected now (read once: a selection made while the download waits does not
// change which entry this is) and, when that worked, shows its picture. A failed download shows
// and reports nothing.
void LoadSelectedEntry(const EntryTable& table, EntryView& view, const Downloader& download,
                       const Pump& pump);

// Fetches every entry once, in order, ignoring failures; then shows the cached picture of the
// entry selected at that moment, without first testing that the file is there.
void LoadAllEntries(const EntryTable& table, EntryView& view, const Downloader& download,
                    const Pump& pump);

}  // namespace pw
