// SPDX-License-Identifier: MIT
#include "viewer/LoadCommands.h"

#include "cache/CacheFolder.h"
#include "viewer/SelectionDisplay.h"

namespace pw {

bool FetchEntry(const EntryTable& table, const CacheFolderHandle& cache, int i,
                const Downloader& download, Waiter& waiter) {
    const std::string& fileType = table.fileType(i);
    if (!FileTypeStaysInCache(fileType)) return false;
    return download(table.url(i), cache, CacheFileName(i, fileType), waiter);
}

void LoadSelectedEntry(const EntryTable& table, const CacheFolderHandle& cache, EntryView& view,
                       PictureLoader& loader, const Downloader& download, Waiter& waiter) {
    loader.CancelRunning();
    const int i = view.SelectedIndex();
    if (FetchEntry(table, cache, i, download, waiter))
        LoadCachedPicture(cache, CacheFileName(i, table.fileType(i)), view, loader);
}

void LoadAllEntries(const EntryTable& table, const CacheFolderHandle& cache, EntryView& view,
                    PictureLoader& loader, const Downloader& download, Waiter& waiter) {
    loader.CancelRunning();
    for (int i = 0; i < table.count(); ++i) (void)FetchEntry(table, cache, i, download, waiter);
    const int j = view.SelectedIndex();
    LoadCachedPicture(cache, CacheFileName(j, table.fileType(j)), view, loader);
}

}  // namespace pw
