// SPDX-License-Identifier: MIT
#pragma once
// What the window shows for a selected entry.

#include <string>

#include "cache/CacheFolder.h"
#include "catalogue/EntryTable.h"
#include "viewer/EntryView.h"
#include "viewer/PictureLoader.h"

namespace pw {

inline constexpr const char* kFallbackPictureName = "l0.JPG";

// Title and description of entry i; never fails.
void ShowEntryText(const EntryTable& table, int i, EntryView& view);

// The text first, then the cached picture when a file is there, else the fallback picture beside
// the program. A picture that cannot be loaded throws, after the text is already shown.
void ShowEntry(const EntryTable& table, int i, const std::string& programFolder,
               const CacheFolderHandle& cache, EntryView& view, PictureLoader& loader);

// Loads the picture file into the picture box. Throws PictureError with the user's message and
// leaves the shown picture as it was when the file cannot be read. The loader decodes it. True
// when the picture is shown, false when its decode was overtaken.
bool LoadPicture(const std::string& path, EntryView& view, PictureLoader& loader);

// The same for the cache file `name`, read through the cache folder's descriptor; messages name
// it by its path. The view hears where the shown picture came from, or that the file was
// unreadable.
bool LoadCachedPicture(const CacheFolderHandle& cache, const std::string& name, EntryView& view,
                       PictureLoader& loader);

}  // namespace pw
