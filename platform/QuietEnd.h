// SPDX-License-Identifier: MIT
#pragma once
// The silent kind of error: it ends the running event handler and nobody is told, because
// nothing went wrong that a user would miss (the program is ending, or a newer command took
// over). The handler guard lets every exception of this kind pass without a report, so a new
// kind only derives from it. It sits this low so that any layer may throw one.

#include <stdexcept>
#include <string>

namespace pw {

class QuietEnd : public std::runtime_error {
  public:
    explicit QuietEnd(const std::string& why) : std::runtime_error(why) {}
};

}  // namespace pw
