// SPDX-License-Identifier: MIT
#pragma once
// What the viewer routines need of the window: the texts, the picture box and the selection.

#include <QImage>
#include <QSize>
#include <string>

namespace pw {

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
};

}  // namespace pw
