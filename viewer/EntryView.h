// SPDX-License-Identifier: MIT
#pragma once
// What the viewer routines need of the window: the texts, the picture box and the selection.

#include <QImage>
#include <QSize>
#include <functional>
#include <optional>
#include <string>

#include "pictures/kit/CancelToken.h"

namespace pw {

// Where the picture in the box came from: the picture built into the window, the fallback
// picture beside the program, or an entry's cached file.
enum class PictureOrigin { kPlaceholder, kFallback, kCached };

// Reads and decodes one picture, checking the token as it goes; throws PictureError, or
// DecodeCancelled once cancelled.
using PictureJob = std::function<QImage(const CancelToken& cancel)>;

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
    // Runs a picture's decode and returns the picture, or nothing when it was cancelled or
    // overtaken by a newer one (then nothing is shown or reported). The window runs it on its
    // decoding thread and handles its events meanwhile; this one runs it right here. What the
    // job refers to must outlive the view.
    virtual std::optional<QImage> DecodePicture(const PictureJob& job) {
        const CancelToken never;
        return job(never);
    }
    // A newer command stops the decode that runs, which then shows and reports nothing.
    virtual void CancelDecode() {}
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
