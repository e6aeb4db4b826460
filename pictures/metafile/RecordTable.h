#pragma once
// Finds the handler that plays a record type, from lists of the records each handler plays:
// the playbacks name their records once, grouped by handler, and look them up per record.

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace pw {

template <typename Record, typename Handler>
class RecordTable {
  public:
    struct Route {
        Handler handler;
        std::initializer_list<Record> records;
    };

    RecordTable(std::initializer_list<Route> routes) {
        for (const Route& route : routes)
            for (Record record : route.records) entries_.emplace_back(record, route.handler);
        std::sort(entries_.begin(), entries_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // The record's handler, or null for a record that is passed over.
    Handler Find(Record record) const {
        const auto it = std::lower_bound(
            entries_.begin(), entries_.end(), record,
            [](const std::pair<Record, Handler>& entry, Record r) { return entry.first < r; });
        return it != entries_.end() && it->first == record ? it->second : nullptr;
    }

  private:
    std::vector<std::pair<Record, Handler>> entries_;
};

}  // namespace pw
