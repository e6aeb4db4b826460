// SPDX-License-Identifier: MIT
#pragma once
// Keeping a picture: the context menu of the picture box and of the list's selected entry (the
// right button, the menu key, Shift+F10) saves the cached file as it came, copies the picture or
// copies the entry's address. Copying and decoding run off the window's thread.

#include <QObject>
#include <QPoint>
#include <QString>
#include <memory>
#include <vector>

#include "viewer/PictureDecoder.h"

class QThread;

namespace pw::app {

class TForm2;

class PictureMenu : public QObject {
    Q_OBJECT
  public:
    explicit PictureMenu(TForm2& form);
    // A save still running is cancelled (its temporary file goes) and waited for.
    ~PictureMenu() override;

    // Opens the menu for entry i at a point of the screen.
    void Open(int entry, const QPoint& globalPos);

    // The menu's commands, also for tests. Saving asks for the file, then copies in the
    // background; a failure is told in the simple message box.
    void SavePictureAs(int entry);
    void SaveTo(int entry, const QString& path);
    // Decodes the cached picture no larger than the selection holds it and puts it on the
    // clipboard; false when nothing was put there.
    bool CopyPicture(int entry);
    void CopyAddress(int entry);

    // Saves still running.
    int savesRunning() const { return static_cast<int>(saves_.size()); }

  signals:
    void saveFinished(bool ok);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Save;
    bool IsCached(int entry) const;
    std::string CacheName(int entry) const;
    void Run(void (PictureMenu::*command)(int), int entry);

    TForm2& form_;
    QString lastFolder_;
    std::vector<std::unique_ptr<Save>> saves_;
    // Its own decoder, so a copy never cancels the picture the window is decoding.
    PictureDecoder decoder_;
};

}  // namespace pw::app
