// SPDX-License-Identifier: MIT
#include "viewer/SelectionDisplay.h"

#include <cstring>

#include "pictures/FormatList.h"
#include "pictures/PictureFile.h"

namespace pw {

void ShowEntryText(const EntryTable& table, int i, EntryView& view) {
    view.ShowDescription(table.description(i));
    view.ShowTitle(table.title(i));
}

void ShowEntry(const EntryTable& table, int i, const std::string& programFolder,
               const CacheFolderHandle& cache, EntryView& view) {
    ShowEntryText(table, i, view);
    const std::string name = CacheFileName(i, table.fileType(i));
    if (cache.Holds(name)) {
        LoadCachedPicture(cache, name, view);
    } else {
        LoadPicture(programFolder + kFallbackPictureName, view);
    }
}

void LoadPicture(const std::string& path, EntryView& view) {
    // Decoding finishes before the box is touched, so a failure keeps the old picture.
    const QImage picture = ReadPictureFile(path, view.PictureSize());
    view.ShowPicture(picture);
}

void LoadCachedPicture(const CacheFolderHandle& cache, const std::string& name, EntryView& view) {
    const std::string path = cache.PathOf(name);
    // An extension no reader claims is reported before the file is opened, as for any picture
    // file: decoding nothing raises that report.
    if (!FindReader(PictureExtension(path))) (void)DecodePicture(path, ByteView{});
    const QImage picture =
        ReadOpenPicture(path, cache.folder().OpenForReading(name), view.PictureSize());
    view.ShowPicture(picture);
}

}  // namespace pw
