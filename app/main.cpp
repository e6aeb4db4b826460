// SPDX-License-Identifier: MIT
// PICTOWATCH2: watches pictures on the web. The program takes no arguments.

#include <QApplication>
#include <cstdlib>

#include "app/AppResources.h"
#include "app/MessageDisplays.h"
#include "app/SessionEnd.h"
#include "app/Unit1.h"
#include "net/HttpGet.h"
#include "platform/EndSignals.h"

namespace {

// Qt ends the process with exit() when the connection to the display breaks (the X server goes
// away at log-off), so the window never gets to its shutdown: the cache folder is removed here
// instead, through its descriptor. After a normal shutdown there is no window left and nothing
// to do.
void RemoveCacheLeftAtExit() {
    if (pw::app::Form2) pw::app::Form2->RemoveCacheSilently();
}

}  // namespace

int main(int argc, char** argv) {
    // Only the program's own name reaches Qt: command-line arguments are not read.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName(pw::app::kApplicationTitle);
    QApplication::setApplicationVersion(PW_VERSION);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(pw::app::ApplicationIcon());

    pw::InitHttp();

    // The session's end may arrive anywhere, also inside a download that waits with the event
    // loop turning in it. The shutdown runs right there (the cache folder's removal takes the
    // download's temporary file with it), and the process then ends with exit code 0 without
    // unwinding back into the download: nothing on the way back would do anything that the end
    // of the process does not, and this way the end does not depend on how a download waits.
    pw::app::SessionEnd sessionEnd([] {
        // A shutdown already under way finishes by itself and ends with exit code 0 too.
        if (pw::app::Form2 && pw::app::Form2->shuttingDown()) return;
        if (pw::app::Form2) pw::app::Form2->EndSession();
        pw::EndProcessNow(0);
    });
    std::atexit(RemoveCacheLeftAtExit);

    auto* form = new pw::app::TForm2();
    form->show();
    QApplication::exec();
    form->Shutdown();
    delete form;
    return 0;
}
