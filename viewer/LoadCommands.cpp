#include "viewer/LoadCommands.h"

#include <QCoreApplication>

#include "viewer/SelectionDisplay.h"

namespace pw {

void ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool FetchEntry(const EntryTable& table, const CacheFolderHandle& cache, int i,
                const Downloader& download, const Pump& pump) {
    const std::string& fileType = table.fileType(i);
    if (!FileTypeStaysInCache(fileType)) return false;
    return download(table.url(i), cache, CacheFileName(i, fileType), pump);
}

void LoadSelectedEntry(const EntryTable& table, const CacheFolderHandle& cache, EntryView& view,
                       const Downloader& download, const Pump& pump) {
    const int i = view.SelectedIndex();
    if (FetchEntry(table, cache, i, download, pump))
        LoadCachedPicture(cache, CacheFileName(i, table.fileType(i)), view);
}

void LoadAllEntries(const EntryTable& table, const CacheFolderHandle& cache, EntryView& view,
                    const Downloader& download, const Pump& pump) {
    for (int i = 0; i < table.count(); ++i) (void)FetchEntry(table, cache, i, download, pump);
    const int j = view.SelectedIndex();
    LoadCachedPicture(cache, CacheFileName(j, table.fileType(j)), view);
}

}  // namespace pw
