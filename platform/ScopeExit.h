// SPDX-License-Identifier: MIT
#pragma once
// Runs a callable when the scope it was made in ends, however it ends (return or exception):
//
//   ++depth;
//   const ScopeExit restore([&] { --depth; });

#include <utility>

namespace pw {

template <typename F>
class [[nodiscard]] ScopeExit {
  public:
    explicit ScopeExit(F onExit) : onExit_(std::move(onExit)) {}
    ~ScopeExit() { onExit_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

  private:
    F onExit_;
};

}  // namespace pw
