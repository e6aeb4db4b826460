// SPDX-License-Identifier: MIT
#pragma once
// Finds the handler that plays a record type: the playbacks name each record once, beside the
// one function that plays it, and look it up per record in constant time.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace pw {

template <typename Record, typename Handler>
class RecordTable {
  public:
    struct Entry {
        Record record;
        Handler handler;
    };

    RecordTable(std::initializer_list<Entry> entries) {
        for (const Entry& entry : entries) {
            handlers_.push_back(entry.handler);
            const auto value = static_cast<std::size_t>(entry.record);
            if (value >= routeOf_.size()) routeOf_.resize(value + 1, 0);
            routeOf_[value] = static_cast<std::uint16_t>(handlers_.size());
        }
    }

    // The record's handler, or null for a record that is passed over.
    Handler Find(Record record) const {
        const auto value = static_cast<std::size_t>(record);
        if (value >= routeOf_.size() || routeOf_[value] == 0) return nullptr;
        return handlers_[routeOf_[value] - 1u];
    }

  private:
    std::vector<std::uint16_t> routeOf_;  // by record value: 1 + its handler's index, 0 for none
    std::vector<Handler> handlers_;
};

}  // namespace pw
