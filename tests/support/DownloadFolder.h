// SPDX-License-Identifier: MIT
#pragma once
// A fresh folder under the temporary folder for one download test, removed with its files.

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace pw::test {

class DownloadFolder {
  public:
    // The folder's path followed by "/" and `name`.
    std::string Path(const std::string& name) const { return dir_ / name; }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const;

  private:
    TempDir dir_;
};

}  // namespace pw::test
