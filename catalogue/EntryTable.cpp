// SPDX-License-Identifier: MIT
#include "catalogue/EntryTable.h"

namespace pw {

EntryTable::EntryTable(EntryList& list)
    : list_(list),
      urls_(kInitialCapacity),
      fileTypes_(kInitialCapacity),
      titles_(kInitialCapacity),
      descriptions_(kInitialCapacity) {}

void EntryTable::Grow() {
    const auto size = static_cast<std::size_t>(nextSize_);
    urls_.resize(size);
    fileTypes_.resize(size);
    titles_.resize(size);
    descriptions_.resize(size);
    nextSize_ += kGrowthStep;
}

void EntryTable::AppendEntry(const std::string& url, const std::string& fileType,
                             const std::string& title, const std::string& description,
                             const std::string& listText) {
    if (count_ == capacity()) Grow();
    const auto i = static_cast<std::size_t>(count_);
    urls_[i] = url;
    fileTypes_[i] = fileType;
    titles_[i] = title;
    descriptions_[i] = description;
    // The count rises only after the list took the text, so list and table stay in step even
    // when the list refuses it.
    list_.AppendItem(listText);
    ++count_;
}

}  // namespace pw
