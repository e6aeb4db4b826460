// SPDX-License-Identifier: MIT
#pragma once
// Every event handler runs through one guard, so no exception ever escapes into Qt: an error ends
// the handler and is shown in the exception report, and the program goes on. The guard also
// knows how deeply handlers are nested (downloads keep the event loop turning inside them), so
// the window can put off its close until the outermost handler has returned.

#include <functional>

namespace pw::app {

class HandlerGuard {
  public:
    void Run(const std::function<void()>& handler);
    int depth() const { return depth_; }
    // Called each time the outermost handler has returned.
    std::function<void()> onOutermostReturn;

  private:
    int depth_ = 0;
};

}  // namespace pw::app
