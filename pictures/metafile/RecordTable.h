// SPDX-License-Identifier: MIT
#pragma once
// Finds the handler that plays a record type, from lists of the records each handler plays:
// the playbacks name their records once, grouped by handler, and look them up per record in
// constant time.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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
        for (const Route& route : routes) {
            handlers_.push_back(route.handler);
            for (Record record : route.records) {
                const auto value = static_cast<std::size_t>(record);
                if (value >= routeOf_.size()) routeOf_.resize(value + 1, 0);
                routeOf_[value] = static_cast<std::uint8_t>(handlers_.size());
            }
        }
    }

    // The record's handler, or null for a record that is passed over.
    Handler Find(Record record) const {
        const auto value = static_cast<std::size_t>(record);
        if (value >= routeOf_.size() || routeOf_[value] == 0) return nullptr;
        return handlers_[routeOf_[value] - 1u];
    }

  private:
    std::vector<std::uint8_t> routeOf_;  // by record value: 1 + its handler's index, 0 for none
    std::vector<Handler> handlers_;
};

}  // namespace pw
