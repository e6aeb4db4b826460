// SPDX-License-Identifier: MIT
#pragma once
// Where the shown picture came from and what became of each entry's downloads in this run, told
// on request (the picture box's tooltip and accessible description). Nothing of it shows in the
// window unless asked for. Entries are known by their cache file names, which are unique.

#include <QDateTime>
#include <map>
#include <optional>
#include <string>

#include "catalogue/EntryTable.h"
#include "viewer/EntryView.h"

namespace pw {

// The entry whose cache file has this name, or -1.
int EntryOfCacheName(const EntryTable& table, const std::string& cacheName);

class PictureStory {
  public:
    void FetchSucceeded(const std::string& cacheName, const QDateTime& when);
    // `reason` in the user's words (FailureText.h).
    void FetchFailed(const std::string& cacheName, const QDateTime& when, std::string reason);
    // The cached file of that name could not be read as a picture; `reason` as above.
    void PictureUnreadable(const std::string& cacheName, std::string reason);
    // The picture box now shows this picture (cacheName for PictureOrigin::kCached).
    void Shown(PictureOrigin origin, const std::string& cacheName = {});

    // The story for the selected entry, in lines (UTF-8): its address, where the shown picture
    // came from and when, and why its last attempt failed when it did. Times are given as of
    // `now`'s day: the time alone today, with the date otherwise.
    std::string Describe(const EntryTable& table, int selected, const QDateTime& now) const;

    // The entry whose cached picture is shown, or -1.
    int ShownEntry(const EntryTable& table) const;

  private:
    struct Record {
        std::optional<QDateTime> fetched;  // the last download that came whole
        std::optional<QDateTime> failedAt;
        std::string failure;  // why the last attempt failed; empty when it did not
    };

    PictureOrigin shown_ = PictureOrigin::kPlaceholder;
    std::string shownName_;
    std::optional<QDateTime> shownFetched_;  // when the shown cached picture was downloaded
    std::map<std::string, Record> records_;
};

}  // namespace pw
