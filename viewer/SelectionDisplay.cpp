// SPDX-License-Identifier: MIT
#include "viewer/SelectionDisplay.h"

#include <system_error>

#include "pictures/FormatList.h"
#include "pictures/PictureFile.h"

namespace pw {

namespace {

// Files larger than this cannot hold a picture within the pixel cap any reader accepts.
constexpr std::size_t kMaxPictureFileBytes = std::size_t{1} << 31;

// The system's text for an error, safe on the decoding thread (strerror is not).
std::string ErrorText(int error) { return std::generic_category().message(error); }

}  // namespace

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
    const QSize fit = view.PictureSize();
    const std::optional<QImage> picture = view.DecodePicture(
        [path, fit](const CancelToken& cancel) { return ReadPictureFile(path, fit, &cancel); });
    if (picture) view.ShowPicture(*picture);
}

void LoadCachedPicture(const CacheFolderHandle& cache, const std::string& name, EntryView& view) {
    const std::string path = cache.PathOf(name);
    // An extension no reader claims is reported before the file is opened, as for any picture
    // file: decoding nothing raises that report.
    const ReaderFn reader = FindReader(PictureExtension(path));
    if (!reader) (void)DecodePicture(path, ByteView{});
    const QSize fit = view.PictureSize();
    // The file is read where it is decoded: its size is no business of the window's thread.
    const std::optional<QImage> picture =
        view.DecodePicture([&cache, reader, name, path, fit](const CancelToken& cancel) {
            FileBytes file = cache.folder().Read(name, kMaxPictureFileBytes);
            if (file.error != 0) {
                const std::string reason = file.error == kNotRegularFile
                                               ? "It is not a regular file"
                                               : ErrorText(file.error);
                throw PictureError("Cannot open file \"" + path + "\". " + reason);
            }
            // Files beside the picture (a palette) come from the held folder too.
            PictureInput input{file.bytes, path, fit};
            input.folder = &cache.folder();
            input.cancel = &cancel;
            return RunReader(reader, input);
        });
    if (picture) view.ShowPicture(*picture);
}

}  // namespace pw
