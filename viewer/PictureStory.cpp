// SPDX-License-Identifier: MIT
#include "viewer/PictureStory.h"

#include "cache/CacheFolder.h"
#include "platform/TextDecoding.h"
#include "viewer/SelectionDisplay.h"

namespace pw {
namespace {

std::string When(const QDateTime& when, const QDateTime& now) {
    const QString format = when.date() == now.date() ? "HH:mm:ss" : "dd.MM.yyyy HH:mm:ss";
    return when.toString(format).toStdString();
}

}  // namespace

void PictureStory::FetchSucceeded(const std::string& cacheName, const QDateTime& when) {
    Record& record = records_[cacheName];
    record.fetched = when;
    record.failedAt.reset();
    record.failure.clear();
}

void PictureStory::FetchFailed(const std::string& cacheName, const QDateTime& when,
                               std::string reason) {
    Record& record = records_[cacheName];
    record.failedAt = when;
    record.failure = std::move(reason);
}

void PictureStory::PictureUnreadable(const std::string& cacheName, std::string reason) {
    Record& record = records_[cacheName];
    // The unreadable file is the one that last came; before this run, its time is not known.
    record.failedAt = record.fetched;
    record.failure = std::move(reason);
}

void PictureStory::Shown(PictureOrigin origin, const std::string& cacheName) {
    shown_ = origin;
    shownName_ = origin == PictureOrigin::kCached ? cacheName : std::string();
    shownFetched_.reset();
    if (const auto found = records_.find(shownName_); found != records_.end())
        shownFetched_ = found->second.fetched;
}

int EntryOfCacheName(const EntryTable& table, const std::string& cacheName) {
    for (int i = 0; i < table.count(); ++i) {
        if (FileTypeStaysInCache(table.fileType(i)) &&
            CacheFileName(i, table.fileType(i)) == cacheName)
            return i;
    }
    return -1;
}

int PictureStory::ShownEntry(const EntryTable& table) const {
    return shown_ == PictureOrigin::kCached ? EntryOfCacheName(table, shownName_) : -1;
}

std::string PictureStory::Describe(const EntryTable& table, int selected,
                                   const QDateTime& now) const {
    if (selected < 0 || selected >= table.count()) return {};
    std::string text = "Адрес: " + DisplayText(table.url(selected)) + "\n";

    const int shownEntry = ShownEntry(table);
    const std::string fetched = shownFetched_
                                    ? "получена в этом запуске в " + When(*shownFetched_, now)
                                    : std::string("взята из кэша, оставшегося от прошлого запуска");
    switch (shown_) {
        case PictureOrigin::kPlaceholder:
            text +=
                "Показана заставка программы: картинки записей появляются после выбора в "
                "списке или загрузки.";
            break;
        case PictureOrigin::kFallback:
            text += std::string("Показана запасная картинка ") + kFallbackPictureName +
                    ": картинки этой записи ещё нет.";
            break;
        case PictureOrigin::kCached:
            if (shownEntry == selected) {
                text += "Картинка " + fetched + ".";
            } else {
                const std::string title =
                    shownEntry >= 0 ? DisplayText(table.title(shownEntry)) : shownName_;
                text += "Показана картинка записи «" + title + "», " +
                        (shownFetched_ ? "полученная в этом запуске в " + When(*shownFetched_, now)
                                       : std::string("взятая из кэша прошлого запуска")) +
                        ".";
            }
            break;
    }

    const std::string& fileType = table.fileType(selected);
    if (!FileTypeStaysInCache(fileType)) {
        text += "\nТип файла «" + DisplayText(fileType) +
                "» не годится для имени файла в кэше: картинка этой записи не загружается.";
        return text;
    }
    const auto found = records_.find(CacheFileName(selected, fileType));
    if (found == records_.end()) {
        text += "\nВ этом запуске картинка этой записи не загружалась.";
        return text;
    }
    const Record& record = found->second;
    if (!record.failure.empty()) {
        text += "\nПоследняя попытка загрузки" +
                (record.failedAt ? " в " + When(*record.failedAt, now) : std::string()) +
                " не удалась: " + record.failure + ".";
    } else if (record.fetched && !(shownEntry == selected && shownFetched_ == record.fetched)) {
        text += "\nПоследняя загрузка в " + When(*record.fetched, now) + " удалась.";
    }
    return text;
}

}  // namespace pw
