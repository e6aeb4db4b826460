#include "viewer/SelectionDisplay.h"

#include "cache/CacheFolder.h"
#include "pictures/PictureFile.h"

namespace pw {

void ShowEntryText(const EntryTable& table, int i, EntryView& view) {
    view.ShowDescription(table.description(i));
    view.ShowTitle(table.title(i));
}

void ShowEntry(const EntryTable& table, int i, const std::string& programFolder, EntryView& view) {
    ShowEntryText(table, i, view);
    const std::string cached = CachePath(i, table.fileType(i));
    LoadPicture(FileExists(cached) ? cached : programFolder + kFallbackPictureName, view);
}

void LoadPicture(const std::string& path, EntryView& view) {
    // Decoding finishes before the box is touched, so a failure keeps the old picture.
    const QImage picture = ReadPictureFile(path, view.PictureSize());
    view.ShowPicture(picture);
}

}  // namespace pw
