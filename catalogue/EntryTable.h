// SPDX-License-Identifier: MIT
#pragma once
// The catalogue of picture sources: one built-in entry, then one per configuration subfolder.
// Entries keep their index for the life of the program; the index is also the entry's place in
// the window's list and the first part of its cached picture's name.

#include <string>
#include <vector>

namespace pw {

// Where the list text of each appended entry goes (the window's entry list).
class EntryList {
  public:
    virtual ~EntryList() = default;
    virtual void AppendItem(const std::string& text) = 0;
};

// One entry of the table, as 8-bit text.
struct SourceEntry {
    std::string url;
    std::string fileType;
    std::string title;
    std::string description;
};

class EntryTable {
  public:
    static constexpr int kInitialCapacity = 50;
    static constexpr int kFirstGrowth = 300;
    static constexpr int kGrowthStep = 100;

    explicit EntryTable(EntryList& list);

    // Stores the entry at index count and appends its list text to the list; the table grows to
    // its next size first when it is full.
    void AppendEntry(const std::string& url, const std::string& fileType, const std::string& title,
                     const std::string& description, const std::string& listText);

    int count() const { return count_; }
    int capacity() const { return static_cast<int>(urls_.size()); }
    int nextSize() const { return nextSize_; }

    // For 0 <= i < count().
    const std::string& url(int i) const { return urls_.at(static_cast<std::size_t>(i)); }
    const std::string& fileType(int i) const { return fileTypes_.at(static_cast<std::size_t>(i)); }
    const std::string& title(int i) const { return titles_.at(static_cast<std::size_t>(i)); }
    const std::string& description(int i) const {
        return descriptions_.at(static_cast<std::size_t>(i));
    }
    SourceEntry entry(int i) const { return {url(i), fileType(i), title(i), description(i)}; }

  private:
    void Grow();

    EntryList& list_;
    std::vector<std::string> urls_, fileTypes_, titles_, descriptions_;
    int count_ = 0;
    int nextSize_ = kFirstGrowth;
};

}  // namespace pw
