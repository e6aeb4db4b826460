// SPDX-License-Identifier: MIT
#pragma once
// The pictures built into the program: the placeholder and the application icon.

#include <QIcon>

namespace pw::app {

// Makes the built-in resources available; safe to call more than once.
void InitResources();

// The application icon with its 48, 32, 24 and 16 pixel 32-bit images.
QIcon ApplicationIcon();

}  // namespace pw::app
