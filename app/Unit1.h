// SPDX-License-Identifier: MIT
#pragma once
// The main window: its controls at their designed places, the wiring of their events, the
// start-up and the shutdown. Handlers stay short; the work is done by the viewer, catalogue and
// cache routines.

#include <QImage>
#include <QWidget>
#include <chrono>
#include <memory>
#include <string>

#include "app/HandlerGuard.h"
#include "app/ProgramEnd.h"
#include "cache/CacheFolder.h"
#include "cache/DownloadToFile.h"
#include "catalogue/EntryTable.h"
#include "viewer/EntryView.h"
#include "viewer/EventLoopWaiter.h"
#include "viewer/LoadCommands.h"
#include "viewer/PictureLoader.h"
#include "viewer/PictureStory.h"

class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace pw::app {

class EntryListBox;
class PictureMenu;
class PictureBox;
class TitleLabel;

class TForm2 : public QWidget, public EntryView, private EntryList {
    Q_OBJECT
  public:
    static constexpr int kTimerIntervalMs = 5000;
    // Once the window is closed, how much longer the running handler may go on.
    static constexpr std::chrono::milliseconds kEndGrace{5000};

    // Builds the window and runs the start-up handler while the window is still hidden. The
    // program folder is that of the executable; tests may name another executable path.
    explicit TForm2(std::string executablePath = {});
    ~TForm2() override;

    // Hides the window and runs the shutdown handler; the program calls it once the event loop
    // has ended. The states of the end are ProgramEnd's.
    void Shutdown();
    // The end of the user's session: the shutdown at once, its message boxes closing by
    // themselves, also while a handler waits inside a download. False, and nothing done, when
    // the shutdown runs already.
    bool EndSession();
    // Removes the cache folder without a message; for an end that cannot show one.
    void RemoveCacheSilently();

    // The controls, named as the window's designer named them.
    TitleLabel* Label1 = nullptr;
    PictureBox* Image1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button1 = nullptr;
    EntryListBox* ListBox1 = nullptr;
    QPushButton* Button3 = nullptr;
    QTimer* Timer1 = nullptr;

    // The handlers, each run through the guard by the wiring.
    void FormCreate();
    void FormDestroy();
    void ListBox1Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Timer1Timer();

    const EntryTable& entryTable() const;
    // The cache folder chosen at start.
    const CacheFolderHandle& cache() const { return cache_; }
    const std::string& programFolder() const { return programFolder_; }
    HandlerGuard& guard() { return guard_; }
    // How pictures are fetched; tests send every download to a local server.
    void setDownloader(Downloader download) { download_ = std::move(download); }
    // Tests shorten the time the running handler gets after the close.
    void setEndGrace(std::chrono::milliseconds grace) { endGrace_ = grace; }
    // The measured height of a line of "0" in the window font, which sets the layout's scale.
    int measuredTextHeight() const { return textHeight_; }
    // Where the shown picture came from and how the entries' downloads went.
    const PictureStory& story() const { return story_; }
    EventLoopWaiter& waiter() { return waiter_; }
    // Where the selection's pictures are decoded.
    PictureLoader& pictureLoader() { return pictures_; }
    PictureMenu& pictureMenu() { return *menu_; }

    // EntryView
    void ShowTitle(const std::string& title) override;
    void ShowDescription(const std::string& description) override;
    QSize PictureSize() const override;
    void ShowPicture(const QImage& picture) override;
    int SelectedIndex() const override;
    void PictureShownFrom(PictureOrigin origin, const std::string& cacheName) override;
    void CachedPictureUnreadable(const std::string& cacheName, const std::string& message) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void AppendItem(const std::string& text) override;
    void CreateControls();
    void ApplyLayoutDensity();
    void Wire();
    // Runs a handler through the guard.
    void Handle(void (TForm2::*handler)());
    // The downloader as the commands call it: the busy cursor shows while any download runs.
    bool Download(const std::string& address, const CacheFolderHandle& cache,
                  const std::string& name, Waiter& waiter);
    // Tells the picture box the selected entry's story anew.
    void RefreshStory();
    // The shutdown's steps, once the end has let them run.
    void RunShutdown();
    // Lets the picture loader know whether anybody is left to see a picture.
    void TellLoaderOfTheEnd();

    HandlerGuard guard_;
    CacheFolderHandle cache_;
    std::unique_ptr<EntryTable> table_;
    std::string executablePath_;
    std::string programFolder_;
    int textHeight_ = 16;
    ProgramEnd end_;
    bool focusedOnce_ = false;
    bool timedRefreshWaiting_ = false;
    int runningDownloads_ = 0;
    std::chrono::milliseconds endGrace_ = kEndGrace;
    Downloader download_;
    Downloader busyDownload_;
    EventLoopWaiter waiter_;
    // Declared after the cache folder, which its decodes read, and the waiter it waits through:
    // it ends first.
    PictureLoader pictures_{waiter_};
    PictureStory story_;
    // Why the last download the window made failed, set as it returns.
    DownloadFailure lastFailure_;
    // Ends before the picture loader and the cache folder: its copies and decodes read them.
    std::unique_ptr<PictureMenu> menu_;
};

// The one main window, set as soon as the window object exists.
extern TForm2* Form2;

// The placeholder picture built into the program, shown until a picture is loaded.
QImage PlaceholderPicture();

}  // namespace pw::app
