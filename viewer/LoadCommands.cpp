#include "viewer/LoadCommands.h"

#include "cache/CacheFolder.h"
#include "viewer/SelectionDisplay.h"

namespace pw {

bool FetchEntry(const EntryTable& table, int i, const Downloader& download, Waiter& waiter) {
    const std::string& fileType = table.fileType(i);
    if (!FileTypeStaysInCache(fileType)) return false;
    return download(table.url(i), CachePath(i, fileType), waiter);
}

void LoadSelectedEntry(const EntryTable& table, EntryView& view, const Downloader& download,
                       Waiter& waiter) {
    const int i = view.SelectedIndex();
    if (FetchEntry(table, i, download, waiter)) LoadPicture(CachePath(i, table.fileType(i)), view);
}

void LoadAllEntries(const EntryTable& table, EntryView& view, const Downloader& download,
                    Waiter& waiter) {
    for (int i = 0; i < table.count(); ++i) (void)FetchEntry(table, i, download, waiter);
    const int j = view.SelectedIndex();
    LoadPicture(CachePath(j, table.fileType(j)), view);
}

}  // namespace pw
