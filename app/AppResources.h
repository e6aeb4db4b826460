// SPDX-License-Identifier: MIT
#pragma once
// What is built into the program: the placeholder picture, the application icon and the example
// source a new catalogue starts with.

#include <QIcon>
#include <string>

namespace pw::app {

// Makes the built-in resources available; safe to call more than once.
void InitResources();

// The application icon with its 48, 32, 24 and 16 pixel 32-bit images.
QIcon ApplicationIcon();

// The config.ini of the example source, as the build's program folder has it too.
std::string ExampleSource();

}  // namespace pw::app
