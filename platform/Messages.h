// SPDX-License-Identifier: MIT
#pragma once
// Lower layers report the program's own messages through this sink; the window shows them in
// its simple message box.

#include <functional>
#include <string>

namespace pw {

using MessageSink = std::function<void(const std::string& text)>;

}  // namespace pw
