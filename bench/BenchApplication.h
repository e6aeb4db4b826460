// SPDX-License-Identifier: MIT
#pragma once
// The one QApplication of the benchmark program, made by the first benchmark that needs it.

#include <QApplication>

namespace pw::bench {

inline void EnsureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "pictowatch-bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

}  // namespace pw::bench
