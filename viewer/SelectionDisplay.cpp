// SPDX-License-Identifier: MIT
#include "viewer/SelectionDisplay.h"

#include "pictures/FormatList.h"
#include "pictures/PictureFile.h"

namespace pw {

void ShowEntryText(const EntryTable& table, int i, EntryView& view) {
    view.ShowDescription(table.description(i));
    view.ShowTitle(table.title(i));
}

void ShowEntry(const EntryTable& table, int i, const std::string& programFolder,
               const CacheFolderHandle& cache, EntryView& view, PictureLoader& loader) {
    ShowEntryText(table, i, view);
    const std::string name = CacheFileName(i, table.fileType(i));
    if (cache.Holds(name)) {
        LoadCachedPicture(cache, name, view, loader);
    } else {
        if (LoadPicture(programFolder + kFallbackPictureName, view, loader))
            view.PictureShownFrom(PictureOrigin::kFallback, {});
    }
}

bool LoadPicture(const std::string& path, EntryView& view, PictureLoader& loader) {
    // Decoding finishes before the box is touched, so a failure keeps the old picture.
    const QSize fit = view.PictureSize();
    const std::optional<QImage> picture = loader.Decode(
        [path, fit](const CancelToken& cancel) { return ReadPictureFile(path, fit, &cancel); });
    if (!picture) return false;
    view.ShowPicture(*picture);
    return true;
}

bool LoadCachedPicture(const CacheFolderHandle& cache, const std::string& name, EntryView& view,
                       PictureLoader& loader) {
    const std::string path = cache.PathOf(name);
    std::optional<QImage> picture;
    try {
        // An extension no reader claims is reported before the file is opened, as for any
        // picture file: decoding nothing raises that report.
        if (!FindReader(PictureExtension(path))) (void)DecodePicture(path, ByteView{});
        const QSize fit = view.PictureSize();
        // The file is opened and read where it is decoded: its size is no business of the
        // window's thread.
        picture = loader.Decode([&cache, name, path, fit](const CancelToken& cancel) {
            // Files beside the picture (a palette) come from the held folder too.
            return ReadOpenPicture(path, cache.folder().OpenForReading(name), fit, &cancel,
                                   &cache.folder());
        });
    } catch (const PictureError& error) {
        // A file that is not there (the load-all command shows the selected entry's file
        // whether its download worked or not) is no picture that came unreadable.
        if (cache.Holds(name)) view.CachedPictureUnreadable(name, error.what());
        throw;
    }
    if (!picture) return false;
    view.ShowPicture(*picture);
    view.PictureShownFrom(PictureOrigin::kCached, name);
    return true;
}

}  // namespace pw
