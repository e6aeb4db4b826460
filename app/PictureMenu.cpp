// SPDX-License-Identifier: MIT
#include "app/PictureMenu.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QStandardPaths>
#include <QThread>
#include <atomic>

#include "app/EntryListBox.h"
#include "app/MessageDisplays.h"
#include "app/PictureBox.h"
#include "app/Unit1.h"
#include "cache/PictureCopy.h"
#include "pictures/PictureFile.h"
#include "platform/TextDecoding.h"
#include "viewer/PictureFileName.h"

namespace pw::app {

struct PictureMenu::Save {
    std::atomic<bool> cancel{false};
    CopyOutcome outcome;
    QThread* thread = nullptr;
};

PictureMenu::PictureMenu(TForm2& form) : form_(form) {
    form_.Image1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form_.Image1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The box's menu is about the picture it shows; before any entry's picture, the
        // selected entry.
        const int shown = form_.story().ShownEntry(form_.entryTable());
        Open(shown >= 0 ? shown : form_.SelectedIndex(), form_.Image1->mapToGlobal(at));
    });
    form_.ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form_.ListBox1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        Open(form_.SelectedIndex(), form_.ListBox1->viewport()->mapToGlobal(at));
    });
    form_.ListBox1->installEventFilter(this);
    form_.installEventFilter(this);
}

PictureMenu::~PictureMenu() {
    for (auto& save : saves_) {
        save->cancel = true;
        save->thread->wait();
        delete save->thread;
    }
}

bool PictureMenu::eventFilter(QObject* watched, QEvent* event) {
    // Once the window is closed nobody waits for a copied picture: its decode stops, so that it
    // cannot hold the program's end.
    if (watched == &form_ && event->type() == QEvent::Close) decoder_.CancelRunning();
    if (watched == form_.ListBox1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) {
            // Shift+F10 opens the menu as the menu key does, under the selected item.
            EntryListBox* list = form_.ListBox1;
            QRect at = list->currentItem() ? list->visualItemRect(list->currentItem()) : QRect();
            if (at.isNull()) at = QRect(QPoint(0, 0), QSize(0, 0));
            Open(form_.SelectedIndex(), list->viewport()->mapToGlobal(at.bottomLeft()));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

std::string PictureMenu::CacheName(int entry) const {
    const EntryTable& table = form_.entryTable();
    return CacheFileName(entry, table.fileType(entry));
}

bool PictureMenu::IsCached(int entry) const {
    const EntryTable& table = form_.entryTable();
    return entry >= 0 && entry < table.count() && FileTypeStaysInCache(table.fileType(entry)) &&
           form_.cache().Holds(CacheName(entry));
}

void PictureMenu::Run(void (PictureMenu::*command)(int), int entry) {
    // Through the window's guard: an error is reported like any handler's, and the window's
    // close waits for the command as for a handler.
    form_.guard().Run([this, command, entry] { (this->*command)(entry); });
}

void PictureMenu::Open(int entry, const QPoint& globalPos) {
    if (entry < 0 || entry >= form_.entryTable().count()) return;
    auto* menu = new QMenu(&form_);
    menu->setObjectName("PictureMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A popup is a window of its own and would not take the window's font by itself.
    menu->setFont(form_.font());
    const bool cached = IsCached(entry);
    QAction* save = menu->addAction("Сохранить картинку как…",
                                    [this, entry] { Run(&PictureMenu::SavePictureAs, entry); });
    save->setEnabled(cached);
    QAction* copy = menu->addAction("Копировать картинку", [this, entry] {
        form_.guard().Run([this, entry] { (void)CopyPicture(entry); });
    });
    copy->setEnabled(cached);
    menu->addAction("Копировать адрес", [this, entry] { Run(&PictureMenu::CopyAddress, entry); });
    menu->popup(globalPos);
}

void PictureMenu::SavePictureAs(int entry) {
    if (!IsCached(entry)) return;
    const EntryTable& table = form_.entryTable();
    if (lastFolder_.isEmpty()) {
        lastFolder_ = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (lastFolder_.isEmpty() || !QDir(lastFolder_).exists()) lastFolder_ = QDir::homePath();
    }
    const QString suggested =
        QString::fromStdString(SuggestedPictureFileName(table.title(entry), table.fileType(entry)));
    const QString path = QFileDialog::getSaveFileName(&form_, "Сохранить картинку",
                                                      QDir(lastFolder_).filePath(suggested));
    if (path.isEmpty()) return;
    lastFolder_ = QFileInfo(path).absolutePath();
    SaveTo(entry, path);
}

void PictureMenu::SaveTo(int entry, const QString& path) {
    if (!IsCached(entry)) return;
    // Opening is quick; the copy, which grows with the file, runs on a thread of its own.
    auto source =
        std::make_shared<ReadOnlyFile>(form_.cache().folder().OpenForReading(CacheName(entry)));
    auto save = std::make_unique<Save>();
    Save* job = save.get();
    const std::string target = QFile::encodeName(path).toStdString();
    job->thread = QThread::create(
        [job, source, target] { job->outcome = CopyFileAtomically(*source, target, job->cancel); });
    connect(job->thread, &QThread::finished, this, [this, job] {
        const CopyOutcome outcome = job->outcome;
        job->thread->deleteLater();
        std::erase_if(saves_, [job](const auto& s) { return s.get() == job; });
        if (!outcome.ok() && outcome.trouble != CopyTrouble::kCancelled)
            ShowSimpleMessage(CopyTroubleText(outcome));
        emit saveFinished(outcome.ok());
    });
    saves_.push_back(std::move(save));
    job->thread->start();
}

bool PictureMenu::CopyPicture(int entry) {
    if (!IsCached(entry)) return false;
    const std::string name = CacheName(entry);
    const std::string path = form_.cache().PathOf(name);
    // Opened here, read on the decoding thread; no larger than the selection's picture.
    auto file = std::make_shared<ReadOnlyFile>(form_.cache().folder().OpenForReading(name));
    const QSize fit = form_.PictureSize();
    const FolderHandle* folder = &form_.cache().folder();
    const std::optional<QImage> picture = decoder_.Decode(
        [file, path, fit, folder](const CancelToken& cancel) {
            return ReadOpenPicture(path, std::move(*file), fit, &cancel, folder);
        },
        form_.waiter());
    if (!picture || picture->isNull()) return false;
    QGuiApplication::clipboard()->setImage(*picture);
    return true;
}

void PictureMenu::CopyAddress(int entry) {
    const std::string& url = form_.entryTable().url(entry);
    QGuiApplication::clipboard()->setText(QString::fromStdString(DisplayText(url)));
}

}  // namespace pw::app
