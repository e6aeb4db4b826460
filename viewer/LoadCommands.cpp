#include "viewer/LoadCommands.h"

#include <QCoreApplication>

#include "cache/CacheFolder.h"
#include "viewer/SelectionDisplay.h"

namespace pw {

void ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool FetchEntry(const EntryTable& table, int i, const Downloader& download, const Pump& pump) {
    const std::string& fileType = table.fileType(i);
    if (!FileTypeStaysInCache(fileType)) return false;
    return download(table.url(i), CachePath(i, fileType), pump);
}

void LoadSelectedEntry(const EntryTable& table, EntryView& view, const Downloader& download,
                       const Pump& pump) {
    const int i = view.SelectedIndex();
    if (FetchEntry(table, i, download, pump)) LoadPicture(CachePath(i, table.fileType(i)), view);
}

void LoadAllEntries(const EntryTable& table, EntryView& view, const Downloader& download,
                    const Pump& pump) {
    for (int i = 0; i < table.count(); ++i) (void)FetchEntry(table, i, download, pump);
    const int j = view.SelectedIndex();
    LoadPicture(CachePath(j, table.fileType(j)), view);
}

}  // namespace pw
