// SPDX-License-Identifier: MIT
#pragma once
// A file in memory (memfd), so that readers can be fed through the file source the loader uses,
// reads in pieces and all, without touching any folder.

#include <cstdint>
#include <vector>

#include "platform/ReadOnlyFile.h"

namespace pw::test {

// A file holding `bytes`, open for reading; invalid when the system refuses one.
ReadOnlyFile MemoryFile(const std::vector<std::uint8_t>& bytes);

// The descriptor of a file in memory for the tests to write to, shrink or grow; -1 on failure.
int NewMemoryFile(const std::vector<std::uint8_t>& bytes);

}  // namespace pw::test
