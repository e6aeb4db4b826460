// SPDX-License-Identifier: MIT
#pragma once
// What the viewer routines need of the window: the texts, the picture box and the selection.
// The pictures are decoded by the viewer's PictureLoader; the view only shows them.

#include <QImage>
#include <QSize>
#include <string>

namespace pw {

// Where the picture in the box came from: the picture built into the window, the fallback
// picture beside the program, or an entry's cached file.
enum class PictureOrigin { kPlaceholder, kFallback, kCached };

class EntryView {
  public:
    virtual ~EntryView() = default;
    // 8-bit texts as the catalogue holds them; the view decodes them for the screen.
    virtual void ShowTitle(const std::string& title) = 0;
    // Empties the description box, then adds the text as its one line.
    virtual void ShowDescription(const std::string& description) = 0;
    // The picture box's size in device pixels, so a reader can decode no larger than needed.
    virtual QSize PictureSize() const = 0;
    // Replaces the shown picture.
    virtual void ShowPicture(const QImage& picture) = 0;
    // The selected entry's index, or -1.
    virtual int SelectedIndex() const = 0;
    // Said right after ShowPicture: where that picture came from (`cacheName` for kCached).
    virtual void PictureShownFrom(PictureOrigin origin, const std::string& cacheName) {
        (void)origin;
        (void)cacheName;
    }
    // The cached file `cacheName` was no picture its reader could read; `message` is the
    // reader's report, which goes on to the caller as before.
    virtual void CachedPictureUnreadable(const std::string& cacheName, const std::string& message) {
        (void)cacheName;
        (void)message;
    }
};

}  // namespace pw
